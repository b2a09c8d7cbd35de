// The console's grid of cells: how wide each character is, and where rows
// break, for named cases and for every text a property round makes up.

#include "CellGrid.h"

#include "SeededRandom.h"

#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <vector>

namespace {

QString Ucs4(std::initializer_list<char32_t> codePoints) {
    const std::vector<char32_t> all(codePoints);
    return QString::fromUcs4(all.data(), static_cast<qsizetype>(all.size()));
}

TEST(CellGrid, CellWidths) {
    struct Case {
        const char* Name;
        char32_t Character;
        int Cells;
    };
    const Case cases[] = {
        {"letter", U'a', 1},
        {"no-break space", 0xA0, 1},
        {"combining acute", 0x301, 0},
        {"enclosing circle", 0x20DD, 0},
        {"replacement character", 0xFFFD, 1},
        {"control picture of NUL", 0x2400, 2},
        {"control picture of DEL", 0x2421, 2},
        {"Hebrew alef", 0x5D0, 1},
        {"Arabic beh", 0x628, 1},
        {"Hangul choseong", 0x1100, 2},
        {"CJK ideograph", 0x4E00, 2},
        {"Hangul syllable", 0xAC00, 2},
        {"fullwidth A", 0xFF21, 2},
        {"halfwidth katakana", 0xFF76, 1},
        {"emoji", 0x1F600, 2},
        {"CJK extension B", 0x20000, 2},
        {"mathematical bold A", 0x1D400, 1},
        {"combining mark beyond the BMP", 0x1D167, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CellWidth(c.Character), c.Cells) << c.Name;
}

TEST(CellGrid, RowBreaks) {
    const QString wide = Ucs4({0x4E00});
    const QString acute = Ucs4({0x301});
    struct Case {
        const char* Name;
        QString Text;
        int Columns;
        std::vector<TCellRow> Rows;
    };
    const Case cases[] = {
        {"empty text, one empty row", "", 10, {{0, 0}}},
        {"fits", "abc", 10, {{0, 3}}},
        {"exactly fills", "abcd", 4, {{0, 4}}},
        {"a run without spaces breaks anywhere", "abcdefghij", 4, {{0, 4}, {4, 8}, {8, 10}}},
        {"a word moves down whole", "hello world", 8, {{0, 6}, {6, 11}}},
        {"the last space wins", "ab cd ef", 6, {{0, 6}, {6, 8}}},
        {"spaces hang past the edge", "abcd    x", 4, {{0, 8}, {8, 9}}},
        {"a word longer than a row still breaks", "a bcdefgh", 4, {{0, 2}, {2, 6}, {6, 9}}},
        {"line separator ends a row",
         QString("ab") + QChar::LineSeparator + "cd",
         10,
         {{0, 2}, {3, 5}}},
        {"line separator at the end", QString("ab") + QChar::LineSeparator, 10, {{0, 2}, {3, 3}}},
        {"a wide character is never cut", "a" + wide + wide, 2, {{0, 1}, {1, 2}, {2, 3}}},
        {"a wide character wider than the row", wide + "a", 1, {{0, 1}, {1, 2}}},
        {"a mark stays on its letter", "abe" + acute + "f", 2, {{0, 2}, {2, 5}}},
        {"a mark takes no cell", "e" + acute + "e" + acute, 2, {{0, 4}}},
        {"a tab runs to the stop", "a\tb", 9, {{0, 3}}},
        {"a tab that fills the row", "abcdefg\tx", 8, {{0, 8}, {8, 9}}},
        {"a tab hangs past the edge like a space", "abcdef\tx", 7, {{0, 7}, {7, 8}}},
        {"a word after a tab moves down whole", "ab\tcd", 9, {{0, 3}, {3, 5}}},
        {"a pair beyond the BMP is one character",
         "a" + Ucs4({0x1D400, 0x1D401}),
         2,
         {{0, 3}, {3, 5}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BreakIntoRows(c.Text, c.Columns), c.Rows) << c.Name;
        EXPECT_EQ(CountRows(c.Text, c.Columns), static_cast<int>(c.Rows.size())) << c.Name;
    }
}

// Characters that break rows, or break them wrongly when miscounted.
QString RandomText(TSeededRandom& pick) {
    const char32_t alphabet[] = {U'a',    U'b',    U'z',   U' ',   U'\t',  0x2028, 0x301,
                                 0x20DD,  0x4E00,  0xFF21, 0x2400, 0xFFFD, 0x5D0,  0x1D400,
                                 0x1F600, 0x1D167, U'-',   U'0',   0xA0};
    QString text;
    const uint32_t length = pick.Next(40);
    for (uint32_t i = 0; i < length; ++i) {
        const char32_t c = alphabet[pick.Next(std::size(alphabet))];
        text += QString::fromUcs4(&c, 1);
    }
    return text;
}

// Every row holds what fits: its clusters in order, no row past the width
// but for one character wider than a row or spaces hanging, no cluster cut,
// and a row ends where the next character could not fit or after a space.
TEST(CellGrid, RowsHoldEveryTextInOrderWithinTheWidth) {
    TSeededRandom pick(20261218);
    for (int round = 0; round < 20000; ++round) {
        const QString text = RandomText(pick);
        const int columns = 1 + static_cast<int>(pick.Next(12));
        const std::vector<TCellRow> rows = BreakIntoRows(text, columns);
        const auto context = [&] {
            QString shown;
            for (const char32_t c : text.toUcs4())
                shown += QString::asprintf("%X ", static_cast<unsigned>(c));
            return "columns " + std::to_string(columns) + ", text " + shown.toStdString();
        };
        ASSERT_EQ(CountRows(text, columns), static_cast<int>(rows.size())) << context();
        ASSERT_FALSE(rows.empty());
        qsizetype expectedStart = 0;
        for (size_t r = 0; r < rows.size(); ++r) {
            const TCellRow row = rows[r];
            ASSERT_EQ(row.Start, expectedStart) << context() << " row " << r;
            ASSERT_LE(row.Start, row.End) << context();
            int cells = 0, clusters = 0, lastWidth = 0;
            bool endsInSpace = false;
            ForEachCell(text, row, [&](const TCell& c) {
                ASSERT_EQ(c.Column, cells) << context();
                ASSERT_NE(text[c.Start], QChar::LineSeparator) << context();
                endsInSpace = text[c.Start] == u' ' || text[c.Start] == u'\t';
                if (!endsInSpace) {
                    lastWidth = c.Column + c.Width;
                    ++clusters;
                }
                cells += c.Width;
            });
            // Only white space hangs past the edge, or a lone character
            // that could fit no row.
            ASSERT_TRUE(lastWidth <= columns || clusters == 1) << context() << " row " << r;
            // Nothing cut: no row begins inside a pair or with a mark that
            // belongs to the character before it.
            if (row.Start > 0 && row.Start < text.size() &&
                text[row.Start - 1] != QChar::LineSeparator) {
                ASSERT_FALSE(text[row.Start].isLowSurrogate()) << context();
                ASSERT_NE(CellWidth(CodePointAt(text, row.Start).Value), 0) << context();
            }
            const bool last = r + 1 == rows.size();
            const bool separated =
                !last && row.End < text.size() && text[row.End] == QChar::LineSeparator;
            expectedStart = separated ? row.End + 1 : row.End;
            if (last || separated)
                continue;
            // A row that wraps ends after white space, or where the next
            // character would pass the edge.
            const TCluster next = ClusterAt(text, row.End, cells);
            ASSERT_TRUE(endsInSpace || cells + next.Width > columns) << context() << " row " << r;
        }
        ASSERT_EQ(rows.back().End, text.size()) << context();
    }
}

} // namespace
