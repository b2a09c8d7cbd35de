/*
 * Draws the history's channels over the sample number and turns mouse input into a new visible
 * range. Each Render works in a fixed order: LayOut sets the plot rectangle and the sample range,
 * ReduceShown condenses the samples to pixel columns, FitY sets the value range and the ticks, and
 * then the drawing methods read all of these. The mouse handlers convert pixels with the limits of
 * that last Render, store the wanted range in Follow, Span, From, To and the Y fields, and ask for
 * a repaint. While following, the range is worked out anew from the history at each layout.
 */
#include "PlotView.h"

#include "PlotScale.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStaticText>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>

namespace {
const QColor Background(0, 0, 0);
const QColor Grid(40, 40, 40);
const QColor AxisText(170, 170, 170);
const QColor Muted(90, 90, 90);
// At least this many samples per pixel column before columns are reduced
// to their extremes (joined, they draw the lines between samples); closer
// in, every sample is a point.
constexpr double SamplesPerColumnToReduce = 1;
} // namespace

TPlotView::TPlotView(const TPlotHistory& history, QWidget* parent)
    : QWidget(parent), History(history) {
    setObjectName("PlotView");
    // A picture: its texts are drawn, not read out.
    setAccessibleName("Plot");
    // Moves must arrive with no button held too, as they feed the readout.
    setMouseTracking(true);
    // Qt no longer erases the widget before painting, so Render has to cover every pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumHeight(80);
    setFocusPolicy(Qt::ClickFocus);
}

QColor TPlotView::ChannelColour(size_t channel) {
    // Apart from each other and from the black ground; beyond them, hues
    // spread by the golden angle.
    static const QColor first[] = {QColor(0x4e, 0xa8, 0xff), QColor(0xff, 0x9f, 0x1c),
                                   QColor(0x3d, 0xdc, 0x4b), QColor(0xff, 0x4d, 0x5e),
                                   QColor(0xc7, 0x8b, 0xff), QColor(0xff, 0xe1, 0x3b),
                                   QColor(0x2e, 0xe6, 0xd6), QColor(0xff, 0x6e, 0xd0),
                                   QColor(0xb8, 0xb8, 0xb8), QColor(0x9d, 0xff, 0x6e)};
    constexpr size_t known = sizeof first / sizeof first[0];
    if (channel < known)
        return first[channel];
    // Channel 10 gives 1375.08 + 20, cut to 1395, and 1395 % 360 is hue 315; channel 11 gives hue
    // 92.
    return QColor::fromHsv(static_cast<int>((channel * 137.508) + 20) % 360, 170, 255);
}

void TPlotView::SetPaused(bool paused) {
    // A repeated call must not pass, or a second pause would move the frozen end on to the newest
    // sample.
    if (paused == IsPaused)
        return;
    IsPaused = paused;
    FrozenEnd = History.SampleCount();
    update();
}

// A pause stays in force: following then means the end frozen by SetPaused, not the newest sample.
// Hidden channels stay hidden.
void TPlotView::FollowAndFit() {
    Follow = true;
    Span = 0;
    UserY = false;
    update();
}

// The bitset's index is not checked, so channel must be below TPlotHistory::MaxChannels.
void TPlotView::SetChannelHidden(size_t channel, bool hidden) {
    Hidden[channel] = hidden;
    update();
}

void TPlotView::Reset() {
    Hidden.reset();
    // A pause outlasts the reset. With the frozen end at 0, samples that arrive later stay out of
    // view until the pause ends.
    FrozenEnd = 0;
    FollowAndFit();
}

int64_t TPlotView::EndSample() const {
    // The frozen end may lie beyond a history that has been emptied since, hence the smaller of
    // the two.
    return IsPaused ? std::min(FrozenEnd, History.SampleCount()) : History.SampleCount();
}

double TPlotView::ShownTo() const {
    return Follow ? static_cast<double>(EndSample() - 1) : To;
}

double TPlotView::ShownFrom() const {
    if (!Follow)
        return From;
    // With 1000 samples and a Span of 200 the range is 799 to 999; with Span 0 it starts at the
    // oldest sample kept.
    const double to = ShownTo();
    const double from = Span > 0 ? to - Span : static_cast<double>(History.Oldest());
    // At least one sample wide, even with a single sample (-1 to 0) or none (to is -1, so from is
    // at most -2).
    return std::min(from, to - 1);
}

void TPlotView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Render(painter, rect());
}

void TPlotView::Render(QPainter& painter, const QRect& area) {
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Must come first: the strips below and all later steps use the Plot rectangle it sets.
    LayOut(area, painter);
    // Around the plot area; the area itself is drawn whole.
    painter.fillRect(QRect(area.topLeft(), QPoint(area.right(), Plot.top() - 1)), Background);
    painter.fillRect(QRect(QPoint(area.left(), Plot.bottom() + 1), area.bottomRight()), Background);
    painter.fillRect(QRect(QPoint(area.left(), Plot.top()), QPoint(Plot.left() - 1, Plot.bottom())),
                     Background);
    painter.fillRect(
        QRect(QPoint(Plot.right() + 1, Plot.top()), QPoint(area.right(), Plot.bottom())),
        Background);
    // Before FitY, which takes the value range from the reduced columns when there are any.
    ReduceShown();
    FitY();
    DrawPlotArea(painter);
    DrawAxes(painter);
    if (Drag == TDrag::Box) {
        painter.setPen(QPen(AxisText, 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(DragStart, DragNow).normalized());
    }
    DrawLegend(painter);
}

// Reduced, a channel is one span of pixels per column, written straight
// into the area's image: a redraw costs the area once and the spans' pixels,
// nothing of the per-segment work of a painter. Column by column, all
// channels at once, so the rows a span touches are still in the cache for
// the next column's.
void TPlotView::DrawPlotArea(QPainter& painter) {
    // The image is made anew only when the plot changes size. Its RGB32 pixels have the layout of
    // QRgb, so they can be written through such pointers; rows are found by bytesPerLine, which
    // may include padding.
    const int width = Plot.width(), height = Plot.height();
    if (Area.size() != Plot.size())
        Area = QImage(Plot.size(), QImage::Format_RGB32);
    Area.fill(Background.rgb());
    uchar* const pixels = Area.bits();
    const qsizetype stride = Area.bytesPerLine();
    const QRgb grid = Grid.rgb();
    for (const double tick : YTicks) {
        const int y = static_cast<int>(std::lround(YOf(tick))) - Plot.top();
        // Rounding can put a tick just outside, and a tick at X1 falls on x == width, one past the
        // last column; writing there would leave the row.
        if (y >= 0 && y < height)
            std::fill_n(reinterpret_cast<QRgb*>(pixels + y * stride), width, grid);
    }
    for (const double tick : XTicks) {
        const int x = static_cast<int>(std::lround(XOf(tick))) - Plot.left();
        if (x >= 0 && x < width)
            for (int y = 0; y < height; ++y)
                reinterpret_cast<QRgb*>(pixels + y * stride)[x] = grid;
    }
    if (Reduced)
        DrawColumns(pixels, stride);
    painter.drawImage(Plot.topLeft(), Area);
    // Single samples are drawn by the painter over the finished image. The clip is needed because
    // their lines start and end at samples just beyond the edges.
    if (!Reduced) {
        painter.setClipRect(Plot);
        for (size_t channel = 0; channel < History.ChannelCount(); ++channel)
            if (!Hidden[channel])
                DrawSamples(painter, channel);
        painter.setClipping(false);
    }
}

// Needs Columns as ReduceShown filled them in this same Render. Columns of hidden channels may be
// left from an earlier frame, so those channels are left out here.
void TPlotView::DrawColumns(uchar* pixels, qsizetype stride) {
    const int width = Plot.width(), height = Plot.height();
    const double scale = (height - 1) / (Y1 - Y0);
    // Far outside stays outside, as an int.
    const auto row = [&](double value) {
        // Rounds to the nearest row: 27.4 becomes 28.9, is cut to 28 and gives 27. The added 1
        // keeps the number positive, since a cast cuts towards zero. Values above the range give
        // -1 and values below give height, so a span wholly outside draws nothing after the limits
        // below.
        return static_cast<int>(std::clamp((Y1 - value) * scale, -1.0, height + 0.0) + 1.5) - 1;
    };
    struct TTrace {
        const std::vector<TMinMax>* Columns;
        QRgb Colour;
        bool Joined = false;
        int LastTop = 0, LastBottom = 0;
    };
    std::array<TTrace, TPlotHistory::MaxChannels> traces;
    size_t shown = 0;
    for (size_t channel = 0; channel < History.ChannelCount(); ++channel)
        if (!Hidden[channel])
            traces[shown++] = {&Columns[channel], ChannelColour(channel).rgb()};
    for (int c = 0; c < width; ++c) {
        uchar* const column = pixels + static_cast<qsizetype>(c) * sizeof(QRgb);
        // In the channels' order: a later channel is drawn over an earlier.
        for (size_t t = 0; t < shown; ++t) {
            TTrace& trace = traces[t];
            if (static_cast<size_t>(c) >= trace.Columns->size())
                continue;
            const TMinMax& extremes = (*trace.Columns)[static_cast<size_t>(c)];
            if (extremes.Empty()) {
                // A column without values breaks the line, so the next one starts afresh instead
                // of bridging the gap.
                trace.Joined = false;
                continue;
            }
            int top = row(extremes.Max), bottom = row(extremes.Min);
            const int spanTop = top, spanBottom = bottom;
            // Reaching to the column before draws the line between them.
            if (trace.Joined) {
                // If the last column covered rows 10 to 20 and this one 30 to 40, rows 20 to 40
                // are drawn. Overlapping spans stay as they are.
                top = std::min(top, trace.LastBottom);
                bottom = std::max(bottom, trace.LastTop);
            }
            trace.Joined = true;
            // The column's own span is remembered, not the one stretched to its neighbour;
            // otherwise the stretch would carry on into the next column.
            trace.LastTop = spanTop;
            trace.LastBottom = spanBottom;
            top = std::max(top, 0);
            bottom = std::min(bottom, height - 1);
            for (int y = top; y <= bottom; ++y)
                *reinterpret_cast<QRgb*>(column + y * stride) = trace.Colour;
        }
    }
}

// The legend first, on as many rows as it needs; the plot below it with
// room for the axes' labels.
void TPlotView::LayOut(const QRect& area, QPainter& painter) {
    const QFontMetrics metrics = painter.fontMetrics();
    const int rowHeight = metrics.height() + 4;
    Legend.clear();
    int x = area.left() + 6, y = area.top() + 3;
    for (size_t channel = 0; channel < History.ChannelCount(); ++channel) {
        const int width = 18 + Texts.Width(painter, QString::fromUtf8(History.Name(channel)));
        // With right edge 199 and entries 80 wide, they start at 6 and 98; a third at 190 would
        // end at 270, so it wraps. The second condition keeps an entry wider than the whole area
        // on the row it starts, rather than leaving an empty row above it.
        if (x + width > area.right() && x > area.left() + 6) {
            x = area.left() + 6;
            y += rowHeight;
        }
        Legend.push_back({channel, QRect(x, y, width, rowHeight)});
        x += width + 12;
    }
    const int legendBottom = Legend.empty() ? area.top() + 3 : y + rowHeight;
    // A sample text stands for the widest label: it has one digit more than the six that DrawAxes
    // prints. In a narrow widget the labels get a third of the width at most.
    const int labelWidth = Texts.Width(painter, "-0.000000e+00");
    Plot = QRect(QPoint(area.left() + std::min(labelWidth, area.width() / 3), legendBottom + 4),
                 QPoint(area.right() - 10, area.bottom() - metrics.height() - 6));
    // A small area or a tall legend can leave no room, or even a negative size. Two pixels each
    // way keep the divisions by width and by height - 1 defined.
    if (Plot.width() < 2)
        Plot.setWidth(2);
    if (Plot.height() < 2)
        Plot.setHeight(2);
    X0 = ShownFrom();
    X1 = ShownTo();
    // XOf and the drag and zoom sums divide by or scale with this distance, so it must not be
    // zero.
    if (X1 - X0 < 1e-6)
        X1 = X0 + 1e-6;
}

void TPlotView::ReduceShown() {
    const int columns = Plot.width();
    // 2000 samples on 800 columns are 2.5 per column and get reduced; 400 samples are 0.5 per
    // column and are drawn one by one.
    Reduced = (X1 - X0) / columns >= SamplesPerColumnToReduce;
    Columns.resize(History.ChannelCount());
    if (!Reduced)
        return;
    ReducedFrom = static_cast<int64_t>(std::floor(X0));
    ReducedTo = static_cast<int64_t>(std::floor(X1)) + 1;
    for (size_t channel = 0; channel < History.ChannelCount(); ++channel)
        if (!Hidden[channel])
            ReduceToColumns(History.Channel(channel), ReducedFrom, ReducedTo, columns,
                            Columns[channel]);
}

// A range set by the user is taken as it is. Otherwise the range fits only the channels shown and
// only the samples in view, so it changes as the view moves or a channel is hidden.
void TPlotView::FitY() {
    if (UserY) {
        Y0 = YLow;
        Y1 = YHigh;
        PlaceTicks();
        return;
    }
    TMinMax all;
    for (size_t channel = 0; channel < History.ChannelCount(); ++channel) {
        if (Hidden[channel])
            continue;
        if (Reduced) {
            // The columns already hold the extremes, so this costs a step per column instead of
            // another pass over the samples.
            for (const TMinMax& column : Columns[channel])
                all.Add(column);
        } else {
            const auto first = static_cast<int64_t>(std::floor(X0));
            const auto last = static_cast<int64_t>(std::ceil(X1));
            all.Add(History.Channel(channel).Extremes(first, last + 1));
        }
    }
    const TPlotRange range = FitWithMargin(all.Min, all.Max);
    Y0 = range.Low;
    Y1 = range.High;
    PlaceTicks();
}

// Runs after both ranges are final. A plot 400 high and 900 wide passes 10 for each axis; a tiny
// one still passes 2.
void TPlotView::PlaceTicks() {
    YTicks = PlotTicks(Y0, Y1, std::max(2, Plot.height() / 40));
    XTicks = PlotTicks(X0, X1, std::max(2, Plot.width() / 90), true);
}

// X0 falls on the left edge and X1 one pixel past the last column, as the range is shared out over
// the full width. SampleAt is the inverse and must change together with this.
double TPlotView::XOf(double sample) const {
    return Plot.left() + (sample - X0) / (X1 - X0) * Plot.width();
}

// The top row holds Y1, the bottom row Y0, as the columns are drawn.
double TPlotView::YOf(double value) const {
    return Plot.top() + (Y1 - value) / (Y1 - Y0) * (Plot.height() - 1);
}

double TPlotView::SampleAt(double x) const {
    return X0 + (x - Plot.left()) / Plot.width() * (X1 - X0);
}

// The inverse of YOf, with the same height - 1, so that a value read at a row is drawn on that row
// again.
double TPlotView::ValueAt(double y) const {
    return Y1 - (y - Plot.top()) / (Plot.height() - 1) * (Y1 - Y0);
}

void TPlotView::DrawAxes(QPainter& painter) {
    const QFontMetrics metrics = painter.fontMetrics();
    // The frame around the area: filled, as a painter outlines a rectangle
    // by the slow path of a pen.
    const QRect frame = Plot.adjusted(-1, -1, 1, 1);
    painter.fillRect(QRect(frame.topLeft(), QSize(frame.width(), 1)), Grid);
    painter.fillRect(QRect(frame.bottomLeft(), QSize(frame.width(), 1)), Grid);
    painter.fillRect(QRect(frame.left(), Plot.top(), 1, Plot.height()), Grid);
    painter.fillRect(QRect(frame.right(), Plot.top(), 1, Plot.height()), Grid);
    painter.setPen(AxisText);
    for (const double tick : YTicks) {
        const int y = static_cast<int>(std::lround(YOf(tick)));
        // The label is used up before the next Get, which may invalidate the reference.
        const QStaticText& label = Texts.Get(painter, QString::number(tick, 'g', 6));
        painter.drawStaticText(
            QPointF(Plot.left() - 4 - label.size().width(), y - metrics.height() / 2), label);
    }
    for (const double tick : XTicks) {
        const int x = static_cast<int>(std::lround(XOf(tick)));
        const QStaticText& label = Texts.Get(painter, QString::number(static_cast<qint64>(tick)));
        const int width = static_cast<int>(std::ceil(label.size().width()));
        painter.drawStaticText(QPoint(x - width / 2, Plot.bottom() + 3), label);
    }
}

void TPlotView::DrawSamples(QPainter& painter, size_t channel) {
    painter.setPen(QPen(ChannelColour(channel), 1));
    QPolygonF run;
    const auto flush = [&] {
        // A value with gaps on both sides has no line to belong to and would vanish if not drawn
        // as a point.
        if (run.size() == 1)
            painter.drawPoint(run.front());
        else if (run.size() > 1)
            painter.drawPolyline(run);
        run.clear();
    };
    const TPlotChannel& data = History.Channel(channel);
    // Rounded outwards, so the lines run on to both edges instead of stopping at the last whole
    // sample inside.
    const auto first = static_cast<int64_t>(std::floor(X0));
    const auto last = static_cast<int64_t>(std::ceil(X1));
    // True when samples lie more than 6 pixels apart: on 600 pixels, with a range below 100
    // samples.
    const bool dots = (X1 - X0) * 6 < Plot.width();
    for (int64_t s = first; s <= last; ++s) {
        const double value = data.Value(s);
        if (std::isnan(value)) {
            flush();
            continue;
        }
        const QPointF point(XOf(static_cast<double>(s)), YOf(value));
        run.append(point);
        // Few samples across: each one marked where it is.
        if (dots)
            painter.drawRect(QRectF(point.x() - 1.5, point.y() - 1.5, 3, 3));
    }
    flush();
}

void TPlotView::DrawLegend(QPainter& painter) {
    const QFontMetrics metrics = painter.fontMetrics();
    for (const TLegendEntry& entry : Legend) {
        const bool hidden = Hidden[entry.Channel];
        const QColor colour = hidden ? Muted : ChannelColour(entry.Channel);
        const int middle = entry.Box.center().y();
        painter.fillRect(QRect(entry.Box.left(), middle - 2, 12, 4), colour);
        painter.setPen(hidden ? Muted : AxisText);
        // drawStaticText takes the top left corner, not the baseline, hence the ascent taken off
        // at the end: with middle 50 and ascent 12 the baseline is 55 and the top 43.
        painter.drawStaticText(
            QPoint(entry.Box.left() + 16, middle + metrics.ascent() / 2 - 1 - metrics.ascent()),
            Texts.Get(painter, QString::fromUtf8(History.Name(entry.Channel))));
    }
    if (const size_t leftOut = History.LeftOut(); leftOut > 0) {
        const QString text = QString("%1 left out").arg(leftOut);
        painter.setPen(AxisText);
        painter.drawText(QRect(Plot.left(), Plot.top(), Plot.width() - 4, metrics.height() + 4),
                         Qt::AlignRight | Qt::AlignVCenter, text);
    }
}

// Gives a line such as "#120   name 21.5", with "-" for a channel that has no value at that
// sample. Outside the plot or the kept samples it gives an empty text.
QString TPlotView::Readout(const QPoint& at) const {
    if (!Plot.contains(at) || History.Empty())
        return {};
    const auto sample = static_cast<int64_t>(std::llround(SampleAt(at.x())));
    if (sample < History.Oldest() || sample >= History.SampleCount())
        return {};
    QString text = QString("#%1").arg(sample);
    for (size_t channel = 0; channel < History.ChannelCount(); ++channel) {
        if (Hidden[channel])
            continue;
        const double value = History.Channel(channel).Value(sample);
        // Both texts go into one arg call, which replaces them in a single pass; chained calls
        // would treat a "%2" within a channel's name as a place to fill.
        text += QString("   %1 %2")
                    .arg(QString::fromUtf8(History.Name(channel)),
                         std::isnan(value) ? QString("-") : QString::number(value, 'g', 10));
    }
    return text;
}

void TPlotView::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // The legend comes first, as it lies outside the plot and the next check would drop the click.
    if (event->button() == Qt::LeftButton)
        for (const TLegendEntry& entry : Legend)
            if (entry.Box.contains(at)) {
                SetChannelHidden(entry.Channel, !Hidden[entry.Channel]);
                return;
            }
    if (!Plot.contains(at))
        return;
    const bool box =
        event->button() == Qt::RightButton ||
        (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier));
    if (!box && event->button() != Qt::LeftButton)
        return;
    Drag = box ? TDrag::Box : TDrag::Pan;
    DragStart = DragNow = at;
    // A drag is always reckoned from the limits at its start, so rounding does not add up over
    // many moves and arriving samples do not shift it.
    DragFrom = X0;
    DragTo = X1;
    DragLow = Y0;
    DragHigh = Y1;
}

void TPlotView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    emit Pointed(Readout(at));
    if (Drag == TDrag::None)
        return;
    DragNow = at;
    if (Drag == TDrag::Pan) {
        // With 1000 samples on 500 pixels, a move of 100 to the right takes 200 off both ends, so
        // the samples stay under the pointer.
        const double samples = (at.x() - DragStart.x()) * (DragTo - DragFrom) / Plot.width();
        Follow = false;
        From = DragFrom - samples;
        To = DragTo - samples;
        // Values move along only once the user has set their range.
        if (UserY) {
            const double values = (at.y() - DragStart.y()) * (DragHigh - DragLow) / Plot.height();
            YLow = DragLow + values;
            YHigh = DragHigh + values;
        }
        emit ViewChanged();
    }
    update();
}

void TPlotView::mouseReleaseEvent(QMouseEvent* event) {
    if (Drag == TDrag::Box) {
        const QRect box = QRect(DragStart, event->position().toPoint()).normalized();
        // A box of 4 pixels or less either way counts as a click and leaves the view alone. A
        // release outside the plot is allowed and reaches beyond the range shown.
        if (box.width() > 4 && box.height() > 4) {
            Follow = false;
            From = SampleAt(box.left());
            To = SampleAt(box.right());
            UserY = true;
            // Pixels count downwards and values upwards, so the box's bottom gives the low end.
            YLow = ValueAt(box.bottom());
            YHigh = ValueAt(box.top());
            emit ViewChanged();
        }
    }
    Drag = TDrag::None;
    update();
}

// Takes the place of Qt's default, which passes the second press to mousePressEvent, so a double
// click starts no drag.
void TPlotView::mouseDoubleClickEvent(QMouseEvent*) {
    FollowAndFit();
    emit ViewChanged();
}

void TPlotView::wheelEvent(QWheelEvent* event) {
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0 || History.Empty())
        return;
    // A usual wheel notch is 120 units, or one step: upwards the range shrinks to 0.8 of its size,
    // downwards it grows to 1.25.
    const double factor = std::pow(0.8, steps);
    const QPointF at = event->position();
    if (event->modifiers() & Qt::ControlModifier) {
        const double value = ValueAt(at.y());
        UserY = true;
        // Both ends move towards the value under the pointer, which stays in place: at 2 in a
        // range of 0 to 10, one step in gives 0.4 to 8.4.
        YLow = value - (value - Y0) * factor;
        YHigh = value + (Y1 - value) * factor;
    } else if (Follow) {
        // Following, the newest sample stays at the right edge.
        Span = std::max(2.0, (X1 - X0) * factor);
    } else {
        const double sample = SampleAt(at.x());
        From = sample - (sample - X0) * factor;
        To = sample + (X1 - sample) * factor;
        // At least two samples stay across, the same limit as for Span above.
        if (To - From < 2)
            To = From + 2;
    }
    emit ViewChanged();
    update();
    event->accept();
}

void TPlotView::leaveEvent(QEvent*) {
    // An empty text clears the readout, since no move event follows once the pointer is outside.
    emit Pointed({});
}
