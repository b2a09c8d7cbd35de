#pragma once
// The plot drawn with QPainter: every shown channel against the sample
// number, axes, and a legend whose entries hide and show their channel.
// Dragging pans, a right-button (or Shift) drag zooms to a box, the wheel
// zooms the samples (with Ctrl the values) around the pointer.

#include "PlotChannel.h"
#include "PlotHistory.h"
#include "PlotTexts.h"

#include <QImage>
#include <QWidget>

#include <bitset>
#include <cstdint>
#include <vector>

class TPlotView : public QWidget {
    Q_OBJECT

  public:
    TPlotView(const TPlotHistory& history, QWidget* parent);

    static QColor ChannelColour(size_t channel);

    // The view stops at the samples it shows; data keeps being collected.
    void SetPaused(bool paused);
    bool Paused() const { return IsPaused; }
    // The newest samples, the whole history across, Y fitted.
    void FollowAndFit();
    bool Following() const { return Follow; }
    bool ChannelHidden(size_t channel) const { return Hidden[channel]; }
    void SetChannelHidden(size_t channel, bool hidden);
    // The samples shown, [first, last] across the plot area.
    double ShownFrom() const;
    double ShownTo() const;
    // Forgets hidden channels and zoom, as after clearing the history.
    void Reset();

    // Draws into any device, as paintEvent does.
    void Render(QPainter& painter, const QRect& area);

  signals:
    // What is under the pointer, for the readout; empty when nothing.
    void Pointed(const QString& readout);
    // The user zoomed, panned or left "follow and fit".
    void ViewChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    enum class TDrag { None, Pan, Box };
    struct TLegendEntry {
        size_t Channel;
        QRect Box;
    };

    int64_t EndSample() const;
    void LayOut(const QRect& area, QPainter& painter);
    void ReduceShown();
    void FitY();
    void PlaceTicks();
    void DrawPlotArea(QPainter& painter);
    void DrawColumns(uchar* pixels, qsizetype stride);
    void DrawSamples(QPainter& painter, size_t channel);
    void DrawAxes(QPainter& painter);
    void DrawLegend(QPainter& painter);
    double SampleAt(double x) const;
    double ValueAt(double y) const;
    double XOf(double sample) const;
    double YOf(double value) const;
    QString Readout(const QPoint& at) const;

    const TPlotHistory& History;
    bool Follow = true;
    double Span = 0; // samples shown while following; 0 for all
    double From = 0, To = 1;
    bool UserY = false;
    double YLow = 0, YHigh = 1;
    bool IsPaused = false;
    int64_t FrozenEnd = 0;
    std::bitset<TPlotHistory::MaxChannels> Hidden;

    // Of the last layout.
    QRect Plot;
    double X0 = 0, X1 = 1, Y0 = 0, Y1 = 1;
    int64_t ReducedFrom = 0, ReducedTo = 0;
    bool Reduced = false;
    std::vector<std::vector<TMinMax>> Columns; // per channel, when reduced
    std::vector<TLegendEntry> Legend;
    std::vector<double> XTicks, YTicks;
    TPlotTexts Texts;
    QImage Area; // the plot area, drawn pixel by pixel when reduced

    TDrag Drag = TDrag::None;
    QPoint DragStart, DragNow;
    double DragFrom = 0, DragTo = 0, DragLow = 0, DragHigh = 0;
};
