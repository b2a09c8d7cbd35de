/*
 * Keeps laid-out static texts by string for one font at a time; Width measures through the same
 * store, so measuring also prepares the drawing.
 */
#include "PlotTexts.h"

#include <QPainter>

#include <cmath>

// The reference holds only until the next call, which may empty or grow the store.
const QStaticText& TPlotTexts::Get(QPainter& painter, const QString& text) {
    if (painter.font() != Font || Kept.size() >= MostKept) {
        Font = painter.font();
        Kept.clear();
    }
    auto kept = Kept.find(text);
    if (kept == Kept.end()) {
        QStaticText laidOut(text);
        laidOut.setTextFormat(Qt::PlainText);
        laidOut.setPerformanceHint(QStaticText::AggressiveCaching);
        laidOut.prepare(painter.transform(), painter.font());
        kept = Kept.insert(text, laidOut);
    }
    return *kept;
}

int TPlotTexts::Width(QPainter& painter, const QString& text) {
    return static_cast<int>(std::ceil(Get(painter, text).size().width()));
}
