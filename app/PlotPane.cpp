#include "PlotPane.h"

#include "PlotView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

TPlotPane::TPlotPane(TPlotRecorder& recorder, QWidget* parent)
    : QWidget(parent), Recorder(recorder) {
    setObjectName("PlotPane");
    View = new TPlotView(recorder.Data(), this);
    PauseButton = new QPushButton("Pause", this);
    PauseButton->setObjectName("PlotPause");
    PauseButton->setCheckable(true);
    FollowButton = new QPushButton("Follow and fit", this);
    FollowButton->setObjectName("PlotFollow");
    SampleCount = new QLabel(this);
    SampleCount->setObjectName("PlotSampleCount");
    // A label whose text changes lays out the whole window again, and one
    // that shows what is under it has those widgets drawn too: a fixed size,
    // room for any count, and its own ground keep each change to the label.
    SampleCount->setAutoFillBackground(true);
    SampleCount->setFixedSize(
        SampleCount->fontMetrics().horizontalAdvance("0000000000000 samples") + 8,
        std::max(SampleCount->sizeHint().height(), SampleCount->fontMetrics().height()));
    Readout = new QLabel(this);
    Readout->setObjectName("PlotReadout");
    Readout->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(0, 0, 0, 0);
    controls->addWidget(PauseButton);
    controls->addWidget(FollowButton);
    controls->addWidget(SampleCount);
    controls->addWidget(Readout, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(2);
    layout->addLayout(controls);
    layout->addWidget(View, 1);

    FrameTimer.setSingleShot(true);
    FrameTimer.setTimerType(Qt::PreciseTimer);
    connect(&FrameTimer, &QTimer::timeout, this, [this] { ShowFrame(); });
    connect(PauseButton, &QPushButton::toggled, this, [this](bool paused) {
        View->SetPaused(paused);
        ShowFrame();
    });
    connect(FollowButton, &QPushButton::clicked, View, &TPlotView::FollowAndFit);
    connect(View, &TPlotView::Pointed, Readout, &QLabel::setText);
    SinceFrame.start();
    ShowFrame();
}

// The screen's pace (60 Hz where it does not say), slower when frames are
// dear: drawing keeps to a small share of the thread that also reads the
// port, yet shows about ten frames a second at least.
int TPlotPane::FrameMs() const {
    constexpr double DrawingShare = 0.004;
    // Frames come with the first read after they are due, a few ms later
    // as a rule: about ten a second.
    constexpr double SlowestMs = 90;
    const QScreen* shown = screen();
    const double rate = shown && shown->refreshRate() > 1 ? shown->refreshRate() : 60;
    const double byCost = std::min(SlowestMs, FrameCostMs / DrawingShare);
    return static_cast<int>(std::ceil(std::max(1000 / rate, byCost)));
}

void TPlotPane::DataArrived() {
    if (!isVisible() || (window() && window()->isMinimized()))
        return;
    const qint64 wait = NextFrameMs - SinceFrame.elapsed();
    if (wait > 0) {
        // A later read draws it. The timer is for a stream that stops, and
        // a count waiting for its turn must not hold the frame back.
        if (!FrameTimer.isActive() || CountWaits) {
            CountWaits = false;
            FrameTimer.start(static_cast<int>(wait + ReadsApartMs));
        }
        return;
    }
    // Drawn in the wake-up the read brought, not in one of its own: on a
    // loaded machine each wake-up costs about what a small frame does.
    FrameTimer.stop();
    ShowFrame();
}

void TPlotPane::Cleared() {
    View->Reset();
    ShowFrame();
}

void TPlotPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // What came while hidden or minimised.
    ShowFrame();
}

void TPlotPane::ShowFrame() {
    SinceFrame.restart();
    CountWaits = false;
    // A count is read a few times a second at most; more often it would
    // cost a drawing of the label each time.
    constexpr qint64 CountEveryMs = 250;
    if (!SinceCount.isValid() || SinceCount.elapsed() >= CountEveryMs) {
        SinceCount.restart();
        SampleCount->setText(QString("%1 samples").arg(Recorder.Data().SampleCount()));
    } else if (!FrameTimer.isActive()) {
        // The count catches up when the stream has stopped; while it flows,
        // the count comes with a frame, not with a frame of its own.
        CountWaits = true;
        FrameTimer.start(
            static_cast<int>(std::max<qint64>(CountEveryMs - SinceCount.elapsed(), FrameMs())));
    }
    // Paused, the picture holds; only the count moves. Drawn now, so the
    // pacing knows what a whole frame costs.
    if (!View->Paused() && Recorder.ChangeCount() != ShownChanges && View->isVisible()) {
        ShownChanges = Recorder.ChangeCount();
        QElapsedTimer took;
        took.start();
        View->repaint();
        FrameCostMs = static_cast<double>(took.nsecsElapsed()) / 1e6;
        NextFrameMs = FrameMs();
    }
    emit Refreshed();
}
