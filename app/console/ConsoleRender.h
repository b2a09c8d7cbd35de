#pragma once
// One console line as the pane shows it under the view options.

#include "AnsiSgr.h"
#include "ConsoleLines.h"
#include "ConsoleText.h"

#include <QString>

#include <vector>

// The View menu's options. All off but following, as the window starts.
struct TConsoleOptions {
    bool Hex = false;        // the bytes in hex, then the text
    bool Timestamps = false; // the time the line's first byte was read, first
    bool AnsiColours = false;
    bool FollowNewData = true;
    bool operator==(const TConsoleOptions&) const = default;
};

// A stretch of the pane's text with a colour or weight of its own.
struct TStyledRange {
    qsizetype Start;
    qsizetype Length;
    TTextStyle Style;
};

// Adds line `index` of `lines` to `text`, and its coloured stretches (at
// their places in `text`) to `styles`: the timestamp and a space, then its
// visible text. In hex view the bytes and line end go in rows of 16, split
// by U+2028 within the line: each row the hex of its bytes padded to one
// width, two spaces, and the text of the characters that begin in it (the
// line end as pictures); rows after the first are indented past the
// timestamp. With colours on, escape sequences are hidden and `ansi`, the
// state where the line begins, is left where it ends.
void RenderConsoleLine(const TConsoleLines& lines, size_t index, const TConsoleOptions& options,
                       TControlForm controls, TAnsiState& ansi, QString& text,
                       std::vector<TStyledRange>& styles);
