#pragma once
// The console's text on a grid of character cells, as a terminal lays it
// out: no shaping, no reordering, no font fallback to ask about, so a line
// of random bytes costs what a line of text does.
//
// A character takes one cell, an East Asian wide one two; combining marks
// take none and sit on the character before them. A tab runs to the next
// stop of 8 cells. Rows break at U+2028, and where the next character would
// pass the pane's width: after the last space or tab in the row when there
// is one (word wrap), else right there. Spaces and tabs past the edge hang
// off it, as in a word processor, instead of starting a row of their own.

#include <QChar>
#include <QStringView>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

// How many cells the code point takes: 0 for a combining mark, 2 for an
// East Asian wide or fullwidth character, 1 for the rest.
int CellWidth(char32_t c);

// The cells between tab stops.
inline constexpr int TabCells = 8;

// A row of a line: the UTF-16 units [Start, End) of the line's text. A
// U+2028 that ends a row belongs to neither row.
struct TCellRow {
    qsizetype Start;
    qsizetype End;
    bool operator==(const TCellRow&) const = default;
};

// The rows `text` takes at `columns` cells a row (at least 1): always one
// row or more, an empty text one empty row.
std::vector<TCellRow> BreakIntoRows(QStringView text, int columns);
// As many as BreakIntoRows gives, without keeping them.
int CountRows(QStringView text, int columns);

// One character of a row as it is drawn: its units in the text (a base
// and the marks on it), its first cell and how many cells it covers.
struct TCell {
    qsizetype Start;
    qsizetype End;
    int Column;
    int Width;
};

// Calls `cell` for each character of `row` of `text`, left to right. A
// character that could fit no row (wider than the pane) gets the row to
// itself; cells past `columns` (hanging spaces) are reported too.
template <typename F> void ForEachCell(QStringView text, TCellRow row, F&& cell);

// The code point at `i` and how many units it takes.
struct TCodePoint {
    char32_t Value;
    qsizetype Units;
};
inline TCodePoint CodePointAt(QStringView text, qsizetype i) {
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text[i + 1]), 2};
    return {c.unicode(), 1};
}

// A character and the marks after it: where it ends, and its cells (a mark
// with nothing before it in the row stands on a cell of its own). A tab's
// cells depend on where it starts: `column`.
struct TCluster {
    qsizetype End;
    int Width;
};
TCluster ClusterAt(QStringView text, qsizetype i, int column);

// The cells of every BMP code point, as CellWidth gives them.
extern const std::array<uint8_t, 0x10000> BmpCells;

// ClusterAt for the common case, inline: characters of the BMP but a tab.
inline TCluster FastClusterAt(QStringView text, qsizetype i, int column) {
    const char16_t c = text[i].unicode();
    if (c == u'\t' || QChar::isSurrogate(c))
        return ClusterAt(text, i, column);
    qsizetype end = i + 1;
    while (end < text.size()) {
        const char16_t next = text[end].unicode();
        // A pair after it may be a mark beyond the BMP.
        if (QChar::isSurrogate(next))
            return ClusterAt(text, i, column);
        if (BmpCells[next] != 0)
            break;
        ++end;
    }
    // A lone mark still needs a cell to be seen.
    return {end, std::max<int>(BmpCells[c], 1)};
}

template <typename F> void ForEachCell(QStringView text, TCellRow row, F&& cell) {
    int column = 0;
    for (qsizetype i = row.Start; i < row.End;) {
        const TCluster cluster = FastClusterAt(text.first(row.End), i, column);
        cell(TCell{i, cluster.End, column, cluster.Width});
        column += cluster.Width;
        i = cluster.End;
    }
}
