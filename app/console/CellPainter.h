#pragma once
// Draws the console document's rows of cells into an image: backgrounds,
// each character's mask blended in its colour, the selection.

#include "GlyphAtlas.h"

#include <QColor>
#include <QImage>

class QTextBlock;

struct TCellColours {
    QRgb Text;
    QRgb Base;
    QRgb HighlightedText;
    QRgb Highlight;
};

class TCellPainter {
  public:
    // Into `canvas` (Format_RGB32, device pixels), `columns` cells a row,
    // the first `left` device pixels from the left edge.
    TCellPainter(QImage& canvas, TGlyphAtlas& glyphs, const TCellColours& colours, int columns,
                 int left);

    // Draws the rows of `block` from `firstRow` on, the first with its top
    // at device row `top`, until the canvas ends. The document positions
    // [selectionStart, selectionEnd) show selected; a selected line end
    // shows as one selected cell after the line. Returns the top of the row
    // after the last drawn.
    int PaintBlock(const QTextBlock& block, int firstRow, int top, int selectionStart,
                   int selectionEnd);

  private:
    void Fill(int x, int y, int width, int height, QRgb colour);
    // The glyph in `ink` over cells already filled with `paper`.
    void Blend(int x, int y, const TGlyphMask& mask, QRgb ink, QRgb paper);

    QImage& Canvas;
    TGlyphAtlas& Glyphs;
    TCellColours Colours;
    int Columns;
    int Left;
};
