#include "ConsoleView.h"

#include "ConsolePane.h"

void ShowConsoleChange(QPlainTextEdit& pane, const TConsoleLines& lines,
                       TConsoleLines::TChange change, TControlForm controls) {
    // With colours off the pane keeps no state between refreshes.
    TConsolePane(pane, lines, controls).Show(change);
}
