/*
 * Draws a cluster once through Qt's text layout into a shared scratch image and keeps the alpha
 * channel as its mask. Mask looks in a table for single BMP characters at their usual width and in
 * a hash for the rest; on a miss it calls MakeRoom, then Draw. One count covers both stores and
 * they are emptied together, which is why a returned reference holds only until the next call.
 */
#include "GlyphAtlas.h"

#include "CellGrid.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

TGlyphAtlas::TGlyphAtlas(const QFont& font, qreal devicePixelRatio)
    : Regular(font), Bold(font), Dpr(devicePixelRatio > 0 ? devicePixelRatio : 1) {
    Regular.setStyleStrategy(QFont::PreferNoShaping);
    Bold.setStyleStrategy(QFont::PreferNoShaping);
    Bold.setBold(true);
    const QFontMetricsF metrics(Regular);
    // Sizes are whole device pixels and at least 1, so a mask is never empty. At a ratio of 1.25,
    // an advance of 9 gives 11.25, rounded to 11, and a line spacing of 17 gives 21.25, raised to
    // 22 so that no row is cut.
    Cell = std::max(1, static_cast<int>(std::lround(metrics.horizontalAdvance(QChar('M')) * Dpr)));
    Row = std::max(1, static_cast<int>(std::ceil(metrics.lineSpacing() * Dpr)));
    BaselineY = static_cast<int>(std::lround((metrics.leading() / 2 + metrics.ascent()) * Dpr));
}

TGlyphAtlas::~TGlyphAtlas() = default;

namespace {
// The cells a character of the BMP alone takes in a row.
int CellWidthOfBmp(char16_t c) {
    return std::max<int>(BmpCells[c], 1);
}
} // namespace

const TGlyphMask& TGlyphAtlas::Mask(QStringView cluster, int cells, bool bold) {
    // The cluster must hold at least one code unit.
    const char16_t first = cluster[0].unicode();
    // The table's index has no place for a width, so a character asked for at another width, such
    // as a tab, goes to the hash.
    if (cluster.size() == 1 && !QChar::isSurrogate(first) && cells == CellWidthOfBmp(first)) {
        if (Bmp.empty())
            Bmp.resize(2 * 0x10000);
        std::unique_ptr<TGlyphMask>& slot = Bmp[2 * size_t{first} + bold];
        if (!slot) {
            // Making room must come before the slot is filled, or it could destroy the new mask.
            // The slot itself stays valid, as the table is not resized.
            MakeRoom();
            slot = std::make_unique<TGlyphMask>(Draw(cluster.toString(), cells, bold));
            ++Count;
        }
        return *slot;
    }
    QString key = cluster.toString();
    // Width and weight share one last unit: two cells in bold give 5. It is always the last, so
    // different requests cannot share a key.
    key += QChar(static_cast<char16_t>(cells * 2 + bold));
    if (const auto found = Clusters.constFind(key); found != Clusters.cend())
        return *found;
    MakeRoom();
    ++Count;
    return *Clusters.insert(key, Draw(cluster.toString(), cells, bold));
}

void TGlyphAtlas::MakeRoom() {
    if (Count < MostKept)
        return;
    std::fill(Bmp.begin(), Bmp.end(), nullptr);
    Clusters.clear();
    Count = 0;
}

TGlyphMask TGlyphAtlas::Draw(const QString& cluster, int cells, bool bold) {
    TGlyphMask mask;
    mask.Width = Cell * std::max(cells, 1);
    mask.Height = Row;
    mask.Coverage.assign(static_cast<size_t>(mask.Width) * static_cast<size_t>(mask.Height), 0);
    if (Scratch.width() < mask.Width) {
        // The painter must end before the image it paints on is replaced.
        Painter.reset();
        Scratch = QImage(mask.Width, mask.Height, QImage::Format_ARGB32_Premultiplied);
        // One painter for every mask: starting one costs about as much as
        // the drawing.
        Painter = std::make_unique<QPainter>(&Scratch);
        Painter->setPen(Qt::white);
    }
    // Source mode makes the transparent fill overwrite the last glyph; blended over, it would
    // leave it there. The last call's scaling has to be undone too.
    Painter->setCompositionMode(QPainter::CompositionMode_Source);
    Painter->resetTransform();
    Painter->fillRect(Scratch.rect(), Qt::transparent);
    Painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    {
        // One layout gives both the advance and the drawing. A character
        // alone needs no shaping (scripts that cannot do without get it all
        // the same); marks need it to sit on their letter.
        QFont font = bold ? Bold : Regular;
        if (CodePointAt(cluster, 0).Units < cluster.size())
            font.setStyleStrategy(QFont::PreferDefault);
        QTextLayout layout(cluster, font);
        layout.beginLayout();
        const QTextLine line = layout.createLine();
        layout.endLayout();
        QPainter& painter = *Painter;
        painter.scale(Dpr, Dpr);
        // Layout works in logical pixels. With room for 8, an advance of 10 is scaled by 0.8, and
        // one of 6 starts at 1.
        const qreal room = mask.Width / Dpr;
        const qreal advance = line.naturalTextWidth();
        qreal x = 0;
        if (advance > room + 0.5)
            painter.scale(room / advance, 1);
        else if (advance < room)
            x = (room - advance) / 2;
        // Subtracting the line's own ascent puts a fallback font on the same baseline as the main
        // one.
        layout.draw(&painter, QPointF(x, BaselineY / Dpr - line.ascent()));
    }
    // The box starts inside out, so the first covered pixel sets all four sides. If there is none,
    // Right stays 0 and the box is made empty below.
    mask.Left = mask.Width, mask.Top = mask.Height;
    for (int y = 0; y < mask.Height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(Scratch.constScanLine(y));
        uint8_t* out = &mask.Coverage[static_cast<size_t>(y) * static_cast<size_t>(mask.Width)];
        for (int x = 0; x < mask.Width; ++x) {
            out[x] = static_cast<uint8_t>(qAlpha(line[x]));
            if (out[x] == 0)
                continue;
            mask.Left = std::min(mask.Left, x);
            mask.Right = std::max(mask.Right, x + 1);
            mask.Top = std::min(mask.Top, y);
            mask.Bottom = std::max(mask.Bottom, y + 1);
        }
    }
    if (mask.Right == 0)
        mask.Left = mask.Top = 0;
    return mask;
}
