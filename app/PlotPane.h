#pragma once
// The plot pane: the plot, its controls (pause, back to "follow and fit"),
// the count of samples and the readout under the pointer. It draws when
// data arrived or the view changed, at most once per screen refresh, and
// not at all while hidden or minimised.

#include "PlotRecorder.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;
class TPlotView;

class TPlotPane : public QWidget {
    Q_OBJECT

  public:
    TPlotPane(TPlotRecorder& recorder, QWidget* parent);

    TPlotView* View;
    QPushButton* PauseButton;
    QPushButton* FollowButton;
    QLabel* SampleCount;
    QLabel* Readout;

    // New samples in the recorder: a frame is due.
    void DataArrived();
    // The history was emptied.
    void Cleared();

  signals:
    // A frame was drawn or is skipped while paused; the count is current.
    void Refreshed();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void ShowFrame();
    int FrameMs() const;

    TPlotRecorder& Recorder;
    QTimer FrameTimer;
    QElapsedTimer SinceFrame;
    QElapsedTimer SinceCount;
    // Reads at a line's pace come at least this often: the read path's rest.
    static constexpr int ReadsApartMs = 20;
    double FrameCostMs = 0; // the last frame's, drawing and showing
    qint64 NextFrameMs = 0; // after the last frame, as its cost allows
    uint64_t ShownChanges = 0;
    bool CountWaits = false; // the timer runs only to show the count
};
