#pragma once
// Choosing how control bytes show, from what the pane's fonts can draw.

#include "ConsoleText.h"

class QFont;

// Control pictures where `paneFont`, or a font Qt falls back to from it,
// draws every one of them; the hex form otherwise. Ask once at start: the
// fonts on the machine do not change while the program runs.
TControlForm ControlFormFor(const QFont& paneFont);
