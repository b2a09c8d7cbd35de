#pragma once
// How received bytes look in the console pane.

#include <QString>

#include <string_view>

// Every byte stays visible: C0 controls other than TAB become their control
// pictures (DEL too), bytes that are not valid UTF-8 become U+FFFD each, and
// valid UTF-8 shows as the characters it encodes. A paragraph separator
// would split the pane's line, so it shows as U+FFFD too.
QString ConsoleDisplayText(std::string_view bytes);
