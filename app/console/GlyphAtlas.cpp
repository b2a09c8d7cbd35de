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
    Cell = std::max(1, static_cast<int>(std::lround(metrics.horizontalAdvance(QChar('M')) * Dpr)));
    Row = std::max(1, static_cast<int>(std::ceil(metrics.lineSpacing() * Dpr)));
    BaselineY = static_cast<int>(std::lround((metrics.leading() / 2 + metrics.ascent()) * Dpr));
}

const TGlyphMask& TGlyphAtlas::Mask(QStringView cluster, int cells, bool bold) {
    const TCodePoint first = CodePointAt(cluster, 0);
    if (first.Units == cluster.size()) {
        const uint32_t key =
            first.Value | static_cast<uint32_t>(cells) << 21 | static_cast<uint32_t>(bold) << 24;
        if (const auto found = Single.find(key); found != Single.end())
            return found->second;
        MakeRoom();
        return Single.emplace(key, Draw(cluster.toString(), cells, bold)).first->second;
    }
    QString key = cluster.toString();
    key += QChar(static_cast<char16_t>(cells * 2 + bold));
    if (const auto found = Clusters.constFind(key); found != Clusters.cend())
        return *found;
    MakeRoom();
    return *Clusters.insert(key, Draw(cluster.toString(), cells, bold));
}

void TGlyphAtlas::MakeRoom() {
    if (Kept() < MostKept)
        return;
    Single.clear();
    Clusters.clear();
}

TGlyphMask TGlyphAtlas::Draw(const QString& cluster, int cells, bool bold) const {
    TGlyphMask mask;
    mask.Width = Cell * std::max(cells, 1);
    mask.Height = Row;
    mask.Coverage.assign(static_cast<size_t>(mask.Width) * static_cast<size_t>(mask.Height), 0);
    QImage image(mask.Width, mask.Height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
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
        QPainter painter(&image);
        painter.setPen(Qt::white);
        painter.scale(Dpr, Dpr);
        const qreal room = mask.Width / Dpr;
        const qreal advance = line.naturalTextWidth();
        qreal x = 0;
        if (advance > room + 0.5)
            painter.scale(room / advance, 1);
        else if (advance < room)
            x = (room - advance) / 2;
        layout.draw(&painter, QPointF(x, BaselineY / Dpr - line.ascent()));
    }
    mask.Left = mask.Width, mask.Top = mask.Height;
    for (int y = 0; y < mask.Height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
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
