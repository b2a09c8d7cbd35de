#pragma once
// How received bytes look in the console pane.

#include <QString>

#include <string_view>

// How C0 controls and DEL show: as their control pictures (U+2400 to
// U+2421), or, where no font on the machine can draw those, as the byte in
// hex ("<1B>").
enum class TControlForm { Pictures, Hex };

// One rule keeps every character visible and in the order it came: C0
// controls other than TAB and DEL, C1 controls, format characters (bidi
// controls, zero-width characters, U+FEFF...), line and paragraph
// separators and noncharacters show as stand-ins; bytes that are not valid
// UTF-8 show as U+FFFD each; everything else as the characters it encodes.
QString ConsoleDisplayText(std::string_view bytes, TControlForm controls = TControlForm::Pictures);
// The same, added to the end of `out`.
void AppendDisplayText(QString& out, std::string_view bytes, TControlForm controls);

// The character needs a stand-in: shown as it is, it would be invisible,
// reorder or break the line, or not be a character at all.
bool NeedsStandIn(char32_t cp);

// The stand-in of such a character: a control picture or "<1B>" for C0 and
// DEL, "<U+202E>" for the rest.
QString StandIn(char32_t cp, TControlForm controls);

// Every character a stand-in in that form, or an invalid byte, can show:
// the pane's fonts must draw them all.
QString StandInCharacters(TControlForm controls);
