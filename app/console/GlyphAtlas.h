#pragma once
// The console's characters as coverage masks the size of their cells,
// each drawn once by the toolkit, fallback font and shaping included, and
// kept: a refresh then blends masks instead of laying out text.

#include <QFont>
#include <QHash>
#include <QImage>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <vector>

// One character's coverage (0 to 255) over its cells, in device pixels.
// Rows [Top, Bottom) and columns [Left, Right) hold all that is not 0.
struct TGlyphMask {
    int Width = 0;
    int Height = 0;
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    std::vector<uint8_t> Coverage; // Width * Height, row by row
    // The glyph's box already blended, in the last colours it was drawn in:
    // most cells are drawn in the pane's own two, and copying is cheaper
    // than blending. (Right - Left) * (Bottom - Top), row by row.
    mutable std::vector<uint32_t> Painted;
    mutable uint32_t PaintedInk = 0, PaintedPaper = 0;
};

class QPainter;

class TGlyphAtlas {
  public:
    // `font` as the pane uses it; masks are made for `devicePixelRatio`.
    TGlyphAtlas(const QFont& font, qreal devicePixelRatio);
    ~TGlyphAtlas();

    // A cell and a row in device pixels, and where the baseline lies below
    // a row's top.
    int CellWidth() const { return Cell; }
    int RowHeight() const { return Row; }
    int Baseline() const { return BaselineY; }
    qreal DevicePixelRatio() const { return Dpr; }

    // The mask of `cluster` (a character and the marks on it) over `cells`
    // cells. A glyph wider than its cells is narrowed to fit, a narrower
    // one is centred. Valid until the next call.
    const TGlyphMask& Mask(QStringView cluster, int cells, bool bold);

    // Masks kept at most; past it the atlas starts over, so a stream of
    // ever new characters cannot grow it without bound.
    static constexpr size_t MostKept = 8192;
    size_t Kept() const { return Count; }

  private:
    TGlyphMask Draw(const QString& cluster, int cells, bool bold);
    void MakeRoom();

    QFont Regular, Bold;
    qreal Dpr;
    int Cell = 1, Row = 1, BaselineY = 0;
    // A character of the BMP, in the cells it always takes, by code point
    // and weight: one look-up per cell drawn. Made when first needed.
    std::vector<std::unique_ptr<TGlyphMask>> Bmp;
    // The rest (beyond the BMP, several code points, a tab's cells) by
    // their text, cells and weight.
    QHash<QString, TGlyphMask> Clusters;
    size_t Count = 0;
    // What a new mask is drawn in, and with.
    QImage Scratch;
    std::unique_ptr<QPainter> Painter;
};
