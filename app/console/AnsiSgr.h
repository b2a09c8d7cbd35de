#pragma once
// ANSI escape sequences in received text: SGR sequences (ESC [ ... m) set
// the colours and weight of what follows; every CSI sequence is hidden. A
// sequence may run on from one console line into the next.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// A colour as a terminal names it: the pane's own, one of 256, or RGB.
struct TAnsiColour {
    enum TKind : uint8_t { Default, Indexed, Rgb };
    TKind Kind = Default;
    uint8_t Index = 0; // 0-7 normal, 8-15 bright, 16-231 cube, 232-255 greys
    uint8_t Red = 0, Green = 0, Blue = 0;
    bool operator==(const TAnsiColour&) const = default;
};

struct TTextStyle {
    TAnsiColour Foreground, Background;
    bool Bold = false;
    bool operator==(const TTextStyle&) const = default;
};

// Where parsing stands between two lines: the style in force and a CSI
// sequence begun but not ended.
struct TAnsiState {
    static constexpr size_t MaxParameters = 64;
    TTextStyle Style;
    bool InSequence = false;
    bool NotSgr = false; // private marker, intermediate bytes or too long
    uint8_t ParameterLength = 0;
    char Parameters[MaxParameters] = {};
};

// Bytes of a line to show, and their style.
struct TStyledRun {
    size_t Offset;
    size_t Length;
    TTextStyle Style;
};

// Parses one line's bytes from `state` on, appends the runs of bytes to
// show to `runs`, and leaves `state` where the line ends. A CSI sequence
// (ESC [, parameter and intermediate bytes, a final byte) is hidden; one
// cut short by any other byte is dropped and that byte shows. An ESC that
// does not start a CSI shows as a byte.
void ParseAnsiLine(std::string_view line, TAnsiState& state, std::vector<TStyledRun>& runs);

// Only moves `state` past one line, as ParseAnsiLine would.
void SkipAnsiLine(std::string_view line, TAnsiState& state);

// Where the first ESC '[' at or after `from` begins, or text.size(): the
// start of a sequence, unless one is already open. Binary data holds an ESC
// every 256 bytes but an ESC '[' only once in 65,536.
size_t FindSequenceStart(std::string_view text, size_t from);

// Moves `state` past many lines at once, as SkipAnsiLine on each would.
// `lines` holds them with their line ends: every CR and LF ends a line, and
// nothing else may (no line cut at a length cap).
void SkipAnsiLines(std::string_view lines, TAnsiState& state);
