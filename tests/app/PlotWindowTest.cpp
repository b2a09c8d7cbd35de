// The plot in the real window: off at start and then not on the receive
// path; a CSV stream through a pty makes the named channels; pause holds the
// picture while collecting goes on; the export equals what was sent; the
// picture shows the channels' colours; zoom, pan and "follow and fit".

#include "ConnectedWindow.h"
#include "ConsoleCommands.h"
#include "PlotCommands.h"
#include "PlotPane.h"
#include "PlotView.h"

#include <sys/stat.h>

#include <QAction>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QSplitter>

#include <cmath>
#include <set>

namespace {

class PlotWindow : public ConnectedWindow {
  protected:
    TPlotCommands& Plot() { return *Window->Plot; }
    TPlotView& View() { return *Plot().Pane->View; }
    const TPlotHistory& History() { return Plot().Recorder.Data(); }
    void ChooseFile(const std::string& path) {
        Window->Commands->AskFileName = [path](const QString&) {
            return QString::fromStdString(path);
        };
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (size_t i = 0; i < History().ChannelCount(); ++i)
            names.push_back(History().Name(i));
        return names;
    }
};

// The rows a device sends: three columns that every line changes.
std::string Row(int i) {
    return std::to_string(i) + "," + std::to_string(20 + (i % 7) * 0.5) + "," +
           std::to_string(-i * 3) + "\r\n";
}

std::set<QRgb> Colours(const QImage& image) {
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y) | 0xff000000u);
    return colours;
}

TEST_F(PlotWindow, OffAtStartAndOnlyThenOffTheReceivePath) {
    EXPECT_FALSE(Plot().MenuItemPlot->isChecked());
    EXPECT_EQ(Plot().MenuItemPlot->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
    EXPECT_EQ(Plot().Pane, nullptr);
    EXPECT_TRUE(Window->ReceiveTaps.Empty());
    EXPECT_FALSE(Plot().MenuItemSavePlotData->isEnabled());
    EXPECT_FALSE(Plot().MenuItemSavePlotImage->isEnabled());

    Plot().MenuItemPlot->trigger();
    ASSERT_NE(Plot().Pane, nullptr);
    EXPECT_TRUE(Plot().Pane->isVisible());
    EXPECT_FALSE(Window->ReceiveTaps.Empty());
    // The console stays, above the plot.
    EXPECT_EQ(Window->findChild<QPlainTextEdit*>("MemoConsoleMain"), Window->MemoConsoleMain);
    EXPECT_EQ(Plot().Splitter->widget(0), Window->MemoConsoleMain);
    EXPECT_TRUE(Window->MemoConsoleMain->isVisible());

    Plot().MenuItemPlot->trigger();
    EXPECT_FALSE(Plot().Pane->isVisible());
    EXPECT_TRUE(Window->ReceiveTaps.Empty());
}

TEST_F(PlotWindow, ACsvStreamBecomesNamedChannelsPausedOrNot) {
    const std::string csvPath = Dir.Path() + "plot.csv";
    const std::string pngPath = Dir.Path() + "plot.png";
    int sent = 0;
    const auto send = [&](int count) {
        std::string rows;
        for (int end = sent + count; sent < end; ++sent)
            rows += Row(sent);
        Write(rows);
    };
    Plot().MenuItemPlot->trigger();
    double pausedTo = 0;
    Scenario s;
    s.Then("connected", Connected,
           [&] {
               // The tail of a line sent before the connect, then the header.
               Write("5,2.5,-1\r\ntime,temp,depth\r\n");
               send(200);
           })
        .Then(
            "the rows plotted", [&] { return History().SampleCount() == 200; },
            [&] {
                EXPECT_EQ(Names(), (std::vector<std::string>{"time", "temp", "depth"}));
                Plot().Pane->PauseButton->click();
                pausedTo = View().ShownTo();
                send(100);
            })
        .Then(
            "collected while paused, the count shown",
            [&] {
                return History().SampleCount() == 300 &&
                       Plot().Pane->SampleCount->text() == "300 samples";
            },
            [&] {
                // The picture holds.
                EXPECT_EQ(View().ShownTo(), pausedTo);
                Plot().Pane->PauseButton->click();
                EXPECT_EQ(View().ShownTo(), 299);
                Click(Window->ButtonConnect);
            });
    RunConnected(s);

    ASSERT_TRUE(Plot().MenuItemSavePlotData->isEnabled());
    ASSERT_TRUE(Plot().MenuItemSavePlotImage->isEnabled());
    ChooseFile(csvPath);
    Plot().MenuItemSavePlotData->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Plot().SavingPlotData(); }, 10000));
    QFile csv(QString::fromStdString(csvPath));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(csv.readAll()).split("\r\n");
    ASSERT_EQ(lines.size(), 302); // header, 300 rows, the empty rest after the last
    EXPECT_EQ(lines[0], "time,temp,depth");
    for (int i = 0; i < 300; ++i) {
        const QStringList fields = lines[i + 1].split(',');
        ASSERT_EQ(fields.size(), 3) << i;
        EXPECT_EQ(fields[0].toDouble(), i);
        EXPECT_EQ(fields[1].toDouble(), 20 + (i % 7) * 0.5);
        EXPECT_EQ(fields[2].toDouble(), -i * 3);
    }

    ChooseFile(pngPath);
    Plot().MenuItemSavePlotImage->trigger();
    const QImage saved(QString::fromStdString(pngPath));
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), View().size());
    const std::set<QRgb> colours = Colours(saved);
    for (size_t channel = 0; channel < 3; ++channel)
        EXPECT_TRUE(colours.count(TPlotView::ChannelColour(channel).rgb()))
            << "no pixel of channel " << channel << "'s colour";
    // A hidden channel leaves the picture (its legend entry turns grey).
    View().SetChannelHidden(1, true);
    EXPECT_FALSE(Colours(View().grab().toImage()).count(TPlotView::ChannelColour(1).rgb()));

    // A FIFO nobody reads is refused, not waited on by the window.
    const std::string fifo = Dir.Path() + "plot.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ChooseFile(fifo);
    Plot().MenuItemSavePlotImage->trigger();
    EXPECT_TRUE(Window->StatusReason->text().startsWith("Plot image not saved: "))
        << Window->StatusReason->text().toStdString();
}

// Counts the paints a widget gets.
class PaintCount : public QObject {
  public:
    int Paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++Paints;
        return false;
    }
};

TEST_F(PlotWindow, ABurstOfReadsDrawsOneFrameThenTheLastSample) {
    Plot().MenuItemPlot->trigger();
    TPlotView& view = View();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.isVisible() && view.width() > 200; }, 5000));
    Plot().Recorder.Receive("\n");
    PaintCount count;
    view.installEventFilter(&count);
    // Reads come much faster than frames: the first is drawn at once, the
    // rest wait for the frame after, which shows the newest sample.
    constexpr int Reads = 200;
    for (int i = 0; i < Reads; ++i) {
        Plot().Recorder.Receive(std::to_string(i) + "\n");
        Plot().Pane->DataArrived();
    }
    EXPECT_LE(count.Paints, 2);
    // The count catches up too, though it is shown a few times a second.
    const QString total = QString("%1 samples").arg(Reads);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return view.ShownTo() == Reads - 1 && count.Paints >= 2 &&
                   Plot().Pane->SampleCount->text() == total;
        },
        5000))
        << view.ShownTo() << " " << Plot().Pane->SampleCount->text().toStdString();
    EXPECT_LE(count.Paints, 3);
    view.removeEventFilter(&count);
}

TEST_F(PlotWindow, ClearConsoleEmptiesTheHistory) {
    Plot().MenuItemPlot->trigger();
    Scenario s;
    s.Then("connected", Connected, [&] { Write("\r\na:1 b:2\r\na:3 b:4\r\n"); })
        .Then(
            "plotted", [&] { return History().SampleCount() == 2; },
            [&] {
                EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b"}));
                Window->Commands->MenuItemClearConsole->trigger();
                EXPECT_TRUE(History().Empty());
                EXPECT_FALSE(Plot().MenuItemSavePlotData->isEnabled());
                Write("a:5\r\n");
            })
        .Then(
            "plotted after the clear", [&] { return History().SampleCount() == 1; },
            [&] { Click(Window->ButtonConnect); });
    RunConnected(s);
}

TEST_F(PlotWindow, ZoomPanAndBackToFollowAndFit) {
    Plot().MenuItemPlot->trigger();
    Window->resize(900, 700);
    // The plot joined a stream: its first line is passed over.
    Plot().Recorder.Feed("\n");
    for (int i = 0; i < 1000; ++i)
        Plot().Recorder.Feed(std::to_string(std::sin(i / 50.0)) + "\n");
    Plot().Pane->DataArrived();
    TPlotView& view = View();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.isVisible() && view.width() > 200; }, 5000));
    view.repaint();
    EXPECT_TRUE(view.Following());
    EXPECT_EQ(view.ShownFrom(), 0);
    EXPECT_EQ(view.ShownTo(), 999);

    // The wheel zooms in around the pointer; following, the newest stays right.
    const QPoint middle = view.rect().center();
    QWheelEvent wheel(middle, view.mapToGlobal(middle), QPoint(), QPoint(0, 240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &wheel);
    view.repaint();
    EXPECT_EQ(view.ShownTo(), 999);
    EXPECT_LT(view.ShownTo() - view.ShownFrom(), 700);

    // Dragging pans back in the history.
    const double span = view.ShownTo() - view.ShownFrom();
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, middle);
    QTest::mouseMove(&view, middle + QPoint(100, 0));
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, middle + QPoint(100, 0));
    EXPECT_FALSE(view.Following());
    EXPECT_LT(view.ShownTo(), 999);
    EXPECT_NEAR(view.ShownTo() - view.ShownFrom(), span, 1e-6);

    // A box zooms to its samples.
    view.repaint();
    QTest::mousePress(&view, Qt::RightButton, Qt::NoModifier, middle - QPoint(50, 50));
    QTest::mouseMove(&view, middle + QPoint(50, 50));
    QTest::mouseRelease(&view, Qt::RightButton, Qt::NoModifier, middle + QPoint(50, 50));
    EXPECT_LT(view.ShownTo() - view.ShownFrom(), span / 3);

    // The readout names the values under the pointer.
    QTest::mouseMove(&view, middle);
    EXPECT_TRUE(Plot().Pane->Readout->text().startsWith("#"))
        << Plot().Pane->Readout->text().toStdString();
    EXPECT_TRUE(Plot().Pane->Readout->text().contains(" 1 "))
        << Plot().Pane->Readout->text().toStdString();

    Plot().Pane->FollowButton->click();
    EXPECT_TRUE(view.Following());
    EXPECT_EQ(view.ShownFrom(), 0);
    EXPECT_EQ(view.ShownTo(), 999);
}

} // namespace
