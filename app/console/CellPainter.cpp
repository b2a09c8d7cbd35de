/*
 * Paints a block straight into the canvas's pixels, row by row and cell by cell. The block is
 * broken into rows at the pane's width, and its character formats become stretches that are walked
 * alongside the cells. Each cell gets its colours from the stretch, then from the selection, which
 * wins; Fill lays the background and Blend copies the glyph over it. Cells in the pane's own
 * background are not filled, so the canvas must hold that colour beforehand.
 */
#include "CellPainter.h"

#include "CellGrid.h"

#include <QTextBlock>
#include <QTextCharFormat>

#include <algorithm>
#include <vector>

namespace {
// Colours and weight of a stretch of the block: [Start, End) of its text.
struct TStretch {
    int Start, End;
    QRgb Text, Base;
    bool Bold;
};

// The block's stretches that differ from the pane's own look, in order.
std::vector<TStretch> StyledStretches(const QTextBlock& block, const TCellColours& colours) {
    std::vector<TStretch> stretches;
    const int at = block.position();
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat format = fragment.charFormat();
        const bool text = format.hasProperty(QTextFormat::ForegroundBrush);
        const bool base = format.hasProperty(QTextFormat::BackgroundBrush);
        const bool bold = format.fontWeight() >= QFont::Bold;
        if (!text && !base && !bold)
            continue;
        // Fragments count from the start of the document, cells from the start of the block.
        const int start = fragment.position() - at;
        // A stretch that sets only some of the look takes the missing colours from the pane.
        stretches.push_back({start, start + fragment.length(),
                             text ? format.foreground().color().rgb() : colours.Text,
                             base ? format.background().color().rgb() : colours.Base, bold});
    }
    return stretches;
}

QRgb Mix(QRgb under, QRgb over, unsigned alpha) {
    if (alpha == 0)
        return under | 0xFF000000u;
    if (alpha == 255)
        return over | 0xFF000000u;
    const auto channel = [alpha](unsigned a, unsigned b) {
        // Adding 127 rounds to the nearest value: 0 under 255 at alpha 128 gives 32767 / 255 =
        // 128.
        return (a * (255 - alpha) + b * alpha + 127) / 255;
    };
    return qRgb(static_cast<int>(channel(qRed(under), qRed(over))),
                static_cast<int>(channel(qGreen(under), qGreen(over))),
                static_cast<int>(channel(qBlue(under), qBlue(over))));
}
} // namespace

TCellPainter::TCellPainter(QImage& canvas, TGlyphAtlas& glyphs, const TCellColours& colours,
                           int columns, int left)
    : Canvas(canvas), Glyphs(glyphs), Colours(colours), Columns(std::max(columns, 1)), Left(left) {}

int TCellPainter::PaintBlock(const QTextBlock& block, int firstRow, int top, int selectionStart,
                             int selectionEnd) {
    const QString text = block.text();
    const std::vector<TCellRow> rows = BreakIntoRows(text, Columns);
    const std::vector<TStretch> stretches = StyledStretches(block, Colours);
    const int at = block.position();
    const int cell = Glyphs.CellWidth(), height = Glyphs.RowHeight();
    // Kept across rows: cells come in rising order through the whole block, so one pass over the
    // stretches is enough. Stretches of rows before firstRow are passed over at the first cell
    // drawn.
    size_t stretch = 0;
    for (size_t r = static_cast<size_t>(std::max(firstRow, 0));
         r < rows.size() && top < Canvas.height(); ++r, top += height) {
        ForEachCell(text, rows[r], [&](const TCell& c) {
            if (c.Column >= Columns)
                return;
            while (stretch < stretches.size() && stretches[stretch].End <= c.Start)
                ++stretch;
            const bool styled = stretch < stretches.size() && stretches[stretch].Start <= c.Start;
            QRgb ink = styled ? stretches[stretch].Text : Colours.Text;
            QRgb paper = styled ? stretches[stretch].Base : Colours.Base;
            if (at + c.Start >= selectionStart && at + c.Start < selectionEnd) {
                ink = Colours.HighlightedText;
                paper = Colours.Highlight;
            }
            const int x = Left + c.Column * cell;
            // A character can reach past the last column: a tab at column 76 of 78 covers 4 cells,
            // of which 2 are filled.
            const int width = std::min(c.Width, Columns - c.Column) * cell;
            if (paper != Colours.Base)
                Fill(x, top, width, height, paper);
            // Blank but for a mark on it, a space or tab shows nothing.
            const QChar first = text[c.Start];
            if ((first == u' ' || first == u'\t') && c.End == c.Start + 1)
                return;
            Blend(x, top,
                  Glyphs.Mask(QStringView(text).sliced(c.Start, c.End - c.Start), c.Width,
                              styled && stretches[stretch].Bold),
                  ink, paper);
        });
        const bool last = r + 1 == rows.size();
        const int lineEnd = at + static_cast<int>(text.size());
        // The line end has the position just after the block's text. For 5 characters at position
        // 10 it is 15, so a selection of [12, 16) marks it and [12, 15) does not.
        if (last && lineEnd >= selectionStart && lineEnd < selectionEnd) {
            int column = 0;
            ForEachCell(text, rows[r], [&](const TCell& c) { column = c.Column + c.Width; });
            // A row that fills the pane leaves no cell to show the selected line end in.
            if (column < Columns)
                Fill(Left + column * cell, top, cell, height, Colours.Highlight);
        }
    }
    return top;
}

void TCellPainter::Fill(int x, int y, int width, int height, QRgb colour) {
    const int x0 = std::max(x, 0), x1 = std::min(x + width, Canvas.width());
    const int y0 = std::max(y, 0), y1 = std::min(y + height, Canvas.height());
    for (int row = y0; row < y1; ++row) {
        auto* line = reinterpret_cast<QRgb*>(Canvas.bits() + row * Canvas.bytesPerLine());
        // With the rectangle wholly off to one side x1 falls below x0; the max turns that into an
        // empty range.
        std::fill(line + x0, line + std::max(x0, x1), colour);
    }
}

void TCellPainter::Blend(int x, int y, const TGlyphMask& mask, QRgb ink, QRgb paper) {
    // Mix gives opaque pixels whatever the ink's alpha, so inks that differ only there share one
    // painted box.
    ink |= 0xFF000000u;
    const int boxWidth = mask.Right - mask.Left;
    if (boxWidth <= 0)
        return;
    // The mask keeps its box as last blended, with the two colours used. A glyph repeated in the
    // same colours is only copied; another ink or paper blends the box anew.
    if (mask.Painted.empty() || mask.PaintedInk != ink || mask.PaintedPaper != paper) {
        mask.Painted.resize(static_cast<size_t>(boxWidth) *
                            static_cast<size_t>(mask.Bottom - mask.Top));
        mask.PaintedInk = ink;
        mask.PaintedPaper = paper;
        QRgb* out = mask.Painted.data();
        for (int row = mask.Top; row < mask.Bottom; ++row) {
            const uint8_t* coverage =
                &mask.Coverage[static_cast<size_t>(row) * static_cast<size_t>(mask.Width)];
            for (int column = mask.Left; column < mask.Right; ++column)
                *out++ = Mix(paper, ink, coverage[column]);
        }
    }
    // The clip is in the mask's own coordinates: at x = -3 the first column copied is at least 3.
    const int left = std::max(mask.Left, -x), right = std::min(mask.Right, Canvas.width() - x);
    const int first = std::max(mask.Top, -y), end = std::min(mask.Bottom, Canvas.height() - y);
    // An empty range of rows just ends the loop below, but a negative width would break the copy.
    if (left >= right)
        return;
    uchar* bits = Canvas.bits();
    const qsizetype stride = Canvas.bytesPerLine();
    for (int row = first; row < end; ++row) {
        auto* line = reinterpret_cast<QRgb*>(bits + (y + row) * stride) + x;
        // Painted holds the box alone, without the mask's margins, hence the offsets from Top and
        // Left.
        const QRgb* from =
            &mask.Painted[static_cast<size_t>(row - mask.Top) * static_cast<size_t>(boxWidth) +
                          static_cast<size_t>(left - mask.Left)];
        std::copy(from, from + (right - left), line + left);
    }
}
