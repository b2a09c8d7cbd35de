#pragma once
// Keeps the console pane showing the console line list.

#include "ConsoleLines.h"
#include "ConsoleText.h"

class QPlainTextEdit;

// The pane follows the list by dropping lines at the top and adding lines at
// the bottom, so a refresh costs what arrived, not what is shown. Control
// bytes show in the form chosen at start (ControlFormFor).
void ShowConsoleChange(QPlainTextEdit& pane, const TConsoleLines& lines,
                       TConsoleLines::TChange change,
                       TControlForm controls = TControlForm::Pictures);
