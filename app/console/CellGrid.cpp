#include "CellGrid.h"

#include <QChar>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace {
// East Asian Wide and Fullwidth characters (Unicode's EastAsianWidth W and
// F), as terminals count them: CJK, Hangul, kana, fullwidth forms, and the
// emoji shown as pictures by default. The control pictures the console
// shows for control bytes count as wide too: the font that has them draws
// them two cells wide, and squeezed into one their letters cannot be read.
constexpr std::array<std::pair<char32_t, char32_t>, 43> WideRanges{{
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x2400, 0x2426},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},
    {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F5},
    {0x26FA, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274E},   {0x2753, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B55},   {0x2E80, 0x303E},   {0x3041, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x1B2FF},
    {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD},
}};

bool IsWide(char32_t c) {
    const auto it =
        std::upper_bound(WideRanges.begin(), WideRanges.end(), c,
                         [](char32_t value, const std::pair<char32_t, char32_t>& range) {
                             return value < range.first;
                         });
    return it != WideRanges.begin() && c <= std::prev(it)->second;
}

bool IsCombining(char32_t c) {
    if (c < 0x300)
        return false;
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing;
}

int TabWidth(int column) {
    return TabCells - column % TabCells;
}

// Walks `text` row by row, calling `row` for each.
template <typename F> void BreakRows(QStringView text, int columns, F&& row) {
    columns = std::max(columns, 1);
    qsizetype start = 0;
    int used = 0;
    // Just after the last space of the row.
    qsizetype afterSpace = -1;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] == QChar::LineSeparator) {
            row(TCellRow{start, i});
            start = ++i;
            used = 0;
            afterSpace = -1;
            continue;
        }
        const TCluster cluster = FastClusterAt(text, i, used);
        if (text[i] == u' ' || text[i] == u'\t') {
            // White space never starts a row: it hangs past the edge.
            used += cluster.Width;
            i = cluster.End;
            afterSpace = i;
            continue;
        }
        if (used + cluster.Width > columns && used > 0) {
            // The word after the last space moves down whole; it is walked
            // again there, as a tab's cells depend on where it begins.
            const qsizetype end = afterSpace > start && afterSpace < i ? afterSpace : i;
            row(TCellRow{start, end});
            start = i = end;
            used = 0;
            afterSpace = -1;
            continue;
        }
        used += cluster.Width;
        i = cluster.End;
    }
    row(TCellRow{start, text.size()});
}

int WorkOutCellWidth(char32_t c) {
    if (IsCombining(c))
        return 0;
    return IsWide(c) ? 2 : 1;
}
} // namespace

// Worked out once: a stream of random bytes decodes to characters of every
// script, each asked about several times.
const std::array<uint8_t, 0x10000> BmpCells = [] {
    std::array<uint8_t, 0x10000> cells{};
    for (char32_t c = 0; c < 0x10000; ++c)
        cells[c] = static_cast<uint8_t>(WorkOutCellWidth(c));
    return cells;
}();

int CellWidth(char32_t c) {
    return c < 0x10000 ? BmpCells[c] : WorkOutCellWidth(c);
}

TCluster ClusterAt(QStringView text, qsizetype i, int column) {
    const TCodePoint first = CodePointAt(text, i);
    qsizetype end = i + first.Units;
    // A lone mark still needs a cell to be seen.
    const int width = first.Value == u'\t' ? TabWidth(column) : std::max(CellWidth(first.Value), 1);
    while (end < text.size()) {
        const TCodePoint next = CodePointAt(text, end);
        if (CellWidth(next.Value) != 0)
            break;
        end += next.Units;
    }
    return {end, width};
}

std::vector<TCellRow> BreakIntoRows(QStringView text, int columns) {
    std::vector<TCellRow> rows;
    BreakRows(text, columns, [&](TCellRow row) { rows.push_back(row); });
    return rows;
}

int CountRows(QStringView text, int columns) {
    // Most lines are shorter than a row and hold nothing but one-cell
    // characters; a refresh counts every line it touches.
    if (text.size() <= columns && std::all_of(text.begin(), text.end(), [](QChar c) {
            return c.unicode() < 0x300 && c != u'\t';
        }))
        return 1;
    int rows = 0;
    BreakRows(text, columns, [&](TCellRow) { ++rows; });
    return rows;
}
