#pragma once
// Keeps the console pane showing the console line list, all view options
// off: the window's entry point until it keeps a TConsolePane of its own.

#include "ConsoleLines.h"
#include "ConsoleText.h"

class QPlainTextEdit;

void ShowConsoleChange(QPlainTextEdit& pane, const TConsoleLines& lines,
                       TConsoleLines::TChange change,
                       TControlForm controls = TControlForm::Pictures);
