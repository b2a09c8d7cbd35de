// The plot, each figure against a reference in the same run:
// - a redraw of 10 channels of 1,000,000 samples into a pane 1600 pixels
//   wide, against drawing every sample as a polyline, and against a 60 Hz
//   frame;
// - the window's CPU while a device streams 10-column CSV lines at
//   115200 bit/s with the plot shown, against the same stream with the
//   plot off (rounds alternate, so drift in machine load hits both);
// - reading a flood of CSV lines into the plot's channels, against the
//   console's own line splitting of the same flood.
//
// Usage: bench_plot [paced seconds=20] [rounds=3] [flood MiB=64] [redraws=5]

#include "BenchSteps.h"
#include "BenchWindow.h"
#include "ConsoleLines.h"
#include "PacedStream.h"
#include "PlotCommands.h"
#include "PlotPane.h"
#include "PlotRecorder.h"
#include "PlotView.h"
#include "PtyFlood.h"
#include "ServeConnection.h"
#include "Unit1.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPushButton>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes a copy because it sorts. With an even count it returns the upper of the two middle values,
// so 1, 2, 3, 4 gives 3; an empty list gives 0.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The bar is a floor with atLeast and a ceiling without; a value equal to it holds either way.
bool Bar(const char* what, double value, bool atLeast, double bar) {
    const bool holds = atLeast ? value >= bar : value <= bar;
    std::printf("bar: %-36s %7.3f %s %.2f: %s\n", what, value, atLeast ? ">=" : "<=", bar,
                holds ? "holds" : "MISSED");
    return holds;
}

// Ten columns that move like sensors: waves, a ramp, noise.
std::string CsvLine(uint64_t i) {
    std::string line;
    char value[32];
    for (int c = 0; c < 10; ++c) {
        const double v =
            c == 0   ? static_cast<double>(i)
            : c == 1 ? std::sin(static_cast<double>(i) / 50.0) * 100
                     : std::round(std::sin(static_cast<double>(i * (c + 1)) / 97.0) * 1000) / 10 +
                           static_cast<double>((i * 7919 + c) % 13);
        std::snprintf(value, sizeof value, c ? ",%g" : "%g", v);
        line += value;
    }
    return line + "\r\n";
}

// --- Redraw ---------------------------------------------------------------

struct RedrawFigures {
    double Reduced = 0;    // seconds per redraw
    double ReducedCpu = 0; // of this thread, which a loaded machine does not inflate
    // Wall seconds for the reference drawing, comparable with Reduced and not with ReducedCpu.
    double EveryPoint = 0;
};

RedrawFigures MeasureRedraw(int redraws) {
    constexpr int Channels = 10;
    // Each channel is filled to its default capacity, so the redraw is measured on a full history.
    constexpr size_t Samples = TPlotChannel::DefaultCapacity;
    TPlotHistory history;
    TParsedLine line;
    // The samples go in as an already parsed line, so no text is read here; MeasureFlood times
    // that part.
    line.Kind = TParsedLine::TKind::Columns;
    line.Values.resize(Channels);
    // Channel c is a sine of amplitude c + 1 with 0 to 0.4995 of noise on top. The noise keeps
    // neighbouring samples apart, so the curves are not smooth, and the differing periods keep the
    // channels from coinciding.
    for (size_t s = 0; s < Samples; ++s) {
        for (int c = 0; c < Channels; ++c)
            line.Values[static_cast<size_t>(c)] =
                std::sin(static_cast<double>(s) / (500.0 + c * 37)) * (c + 1) +
                static_cast<double>((s * 2654435761u + static_cast<size_t>(c)) % 1000) / 2000.0;
        history.Take(line);
    }
    const QSize size(1600, 600);
    QImage image(size, QImage::Format_RGB32);
    TPlotView view(history, nullptr);
    view.resize(size);

    std::vector<double> reduced, reducedCpu, everyPoint;
    {
        // Fonts and glyphs load once, not in any round.
        QPainter painter(&image);
        view.Render(painter, QRect(QPoint(0, 0), size));
    }
    for (int round = 0; round < redraws; ++round) {
        {
            QPainter painter(&image);
            // The clock starts after the painter is set up, here and in the reference, so both
            // figures cover drawing alone. The CPU readings lie inside the wall readings.
            const auto start = Clock::now();
            const double cpu = ThreadCpuSeconds();
            view.Render(painter, QRect(QPoint(0, 0), size));
            reducedCpu.push_back(ThreadCpuSeconds() - cpu);
            reduced.push_back(SecondsSince(start));
        }
        {
            // The reference: the same samples, every one a polyline vertex.
            QPainter painter(&image);
            const auto start = Clock::now();
            painter.fillRect(image.rect(), Qt::black);
            // One buffer serves all the channels, and its allocation counts towards the
            // reference's time.
            QPolygonF points(static_cast<qsizetype>(Samples));
            for (int c = 0; c < Channels; ++c) {
                const TPlotChannel& channel = history.Channel(static_cast<size_t>(c));
                // The polyline is scaled to the channel's own extremes. The samples vary, so the
                // range divided by below is not zero.
                const TMinMax range = channel.Extremes(0, static_cast<int64_t>(Samples));
                // Sample s lands at x = s * 1600 / Samples, so with 1,000,000 samples 625 of them
                // share each pixel column. The maximum maps to y = 0 at the top and the minimum to
                // the full height.
                for (size_t s = 0; s < Samples; ++s)
                    points[static_cast<qsizetype>(s)] =
                        QPointF(static_cast<double>(s) * size.width() / Samples,
                                (range.Max - channel.Value(static_cast<int64_t>(s))) /
                                    (range.Max - range.Min) * size.height());
                painter.setPen(TPlotView::ChannelColour(static_cast<size_t>(c)));
                painter.drawPolyline(points);
            }
            everyPoint.push_back(SecondsSince(start));
        }
    }
    return {Median(reduced), Median(reducedCpu), Median(everyPoint)};
}

// --- CSV flood: the plot's reading against the console's splitting --------

struct FloodFigures {
    double Plot = 0;
    double Console = 0;
    // Samples the recorder holds after the last round, which main prints as the number of lines.
    int64_t Samples = 0;
};

FloodFigures MeasureFlood(size_t mib) {
    std::string flood;
    // Stops at the first whole line that reaches the size, so the flood may run over by part of a
    // line. It is built once, and both readers get the same bytes.
    for (uint64_t i = 0; flood.size() < mib * 1024 * 1024; ++i)
        flood += CsvLine(i);
    constexpr size_t Chunk = 4096; // about what a read brings
    FloodFigures figures;
    std::vector<double> plot, console;
    for (int round = 0; round < 3; ++round) {
        {
            // A fresh recorder each round, built before the clock starts, so no round inherits
            // samples from the one before.
            TPlotRecorder recorder;
            const auto start = Clock::now();
            // Chunks ignore line ends, so most lines that straddle a boundary arrive in two calls
            // and the reader has to join them. At the end substr returns just what is left.
            for (size_t at = 0; at < flood.size(); at += Chunk)
                recorder.Feed(std::string_view(flood).substr(at, Chunk));
            plot.push_back(SecondsSince(start));
            figures.Samples = recorder.Data().SampleCount();
        }
        {
            TConsoleLines lines;
            const auto start = Clock::now();
            for (size_t at = 0; at < flood.size(); at += Chunk)
                lines.Append(std::string_view(flood).substr(at, Chunk));
            console.push_back(SecondsSince(start));
        }
    }
    figures.Plot = Median(plot);
    figures.Console = Median(console);
    return figures;
}

// --- The window streamed at 115200 bit/s, plot off and on ------------------

struct PacedRound {
    // Main does not read this: it pairs the results by their order, off first.
    bool PlotShown;
    // CPU seconds of the window's thread divided by wall seconds, so 0.05 is 5% of one core.
    double CpuShare;
};

std::thread StartCsvWriter(int master, double seconds, std::atomic<bool>& done) {
    return std::thread([master, seconds, &done] {
        const auto start = Clock::now();
        size_t sent = 0;
        // Ends by the clock and not by a line count, so a slow reader gets fewer lines instead of
        // a longer round.
        for (uint64_t i = 0; SecondsSince(start) < seconds; ++i) {
            const std::string line = CsvLine(i);
            // The deadline follows from the bytes already sent: after 1152 bytes the next line is
            // due at 100 ms. Line lengths vary, so a fixed interval per line would miss the rate.
            std::this_thread::sleep_until(
                start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                            static_cast<double>(sent) / AdapterBytesPerSecond)));
            WriteAll(master, line.data(), line.size());
            sent += line.size();
        }
        // Set after the last write returns; the "streamed" step waits for it.
        done = true;
    });
}

std::vector<PacedRound> MeasurePaced(double seconds, int rounds,
                                     std::vector<std::string>& problems) {
    char dirName[] = "/tmp/vimbra-bench-plot-XXXXXX";
    const std::string directory = std::string(mkdtemp(dirName)) + "/";
    BenchPty pty;
    symlink(pty.Path.c_str(), (directory + "ttyUSB0").c_str());
    std::vector<PacedRound> results;
    {
        TFormMain window;
        ListBenchPorts(window, directory);
        window.resize(1000, 800);
        window.show();

        // The steps capture these locals by reference, so they have to share the block in which
        // the connection is served.
        BenchSteps steps;
        std::atomic<bool> written{false};
        std::thread writer;
        double cpuStart = 0;
        Clock::time_point wallStart;
        steps.Then(
            "connected", [] { return ConnectionState == stConnected; }, [] {});
        // Three rounds make six streams: plot off in 0, 2 and 4, on in 1, 3 and 5. The step
        // lambdas copy `shown`, because they run long after this loop has ended.
        for (int round = 0; round < 2 * rounds; ++round) {
            const bool shown = round % 2 == 1;
            steps
                .Then("stream",
                      [&, shown] {
                          // trigger() toggles, so it is called only when the state differs. It
                          // comes before the CPU reading, which keeps the cost of showing or
                          // hiding the plot out of the round.
                          if (window.Plot->MenuItemPlot->isChecked() != shown)
                              window.Plot->MenuItemPlot->trigger();
                          // Must be cleared before the writer starts, or the flag left by the
                          // round before would end this one at once.
                          written = false;
                          // Counts the calling thread alone. Both readings are taken in step
                          // actions on the window's thread, so the writer's CPU time stays out.
                          cpuStart = ThreadCpuSeconds();
                          wallStart = Clock::now();
                          writer = StartCsvWriter(pty.Master, seconds, written);
                      })
                .Then(
                    "streamed", [&] { return written.load(); },
                    [&, shown] {
                        // The flag is the writer's last act, so this hardly waits. It also frees
                        // the thread object for the next round's assignment.
                        writer.join();
                        results.push_back(
                            {shown, (ThreadCpuSeconds() - cpuStart) / SecondsSince(wallStart)});
                    });
        }
        steps.Then("done", [&] {
            // Shows that the stream really reached the plot; without its ten channels the CPU
            // comparison would mean nothing.
            if (window.Plot->Recorder.Data().ChannelCount() != 10)
                problems.push_back("the plot did not get 10 channels");
            window.ButtonConnect->click();
        });
        steps.OnStall([&] {
            if (ConnectionState == stConnected)
                window.ButtonConnect->click();
        });
        // The limit applies to each step. The longest one waits for a whole stream, so it is that
        // length plus 120 s: 140 s by default.
        steps.Start(std::chrono::seconds(static_cast<int>(seconds) + 120));
        window.ButtonConnect->click();
        // Every round streams for `seconds`; the connection lives through all.
        ServeUntilEnded(*window.Connection,
                        std::chrono::seconds(2 * rounds * (static_cast<int>(seconds) + 10) + 150));
        if (!steps.Finished())
            problems.push_back("stalled at: " + steps.Stuck());
        // After a stall the writer may still be sending. Destroying a joinable thread would
        // terminate the program, and this one still uses `written`.
        if (writer.joinable())
            writer.join();
    }
    std::filesystem::remove_all(directory);
    return results;
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const size_t mib = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 64;
    const int redraws = argc > 4 ? std::atoi(argv[4]) : 5;
    // Text that is not a number converts to 0 and so ends up here as well.
    if (seconds <= 0 || rounds <= 0 || mib == 0 || redraws <= 0) {
        std::fprintf(stderr, "usage: %s [paced seconds=20] [rounds=3] [flood MiB=64] [redraws=5]\n",
                     argv[0]);
        return 2;
    }
    // Drawing text and creating the window need the application, so it comes before the first
    // measurement.
    const auto application = StartBenchApplication(argc, argv);

    const RedrawFigures redraw = MeasureRedraw(redraws);
    std::printf("redraw 10 x 1000000 samples into 1600 px, median of %d: reduced %.2f ms "
                "(CPU %.2f ms), every sample as a polyline %.1f ms, ratio %.1f; a 60 Hz frame "
                "is 16.7 ms\n",
                redraws, 1000 * redraw.Reduced, 1000 * redraw.ReducedCpu, 1000 * redraw.EveryPoint,
                redraw.EveryPoint / redraw.Reduced);

    const FloodFigures flood = MeasureFlood(mib);
    std::printf("CSV flood %zu MiB (%lld lines of 10 columns), median of 3: plot %.1f MiB/s, "
                "console line splitting %.1f MiB/s, time ratio %.2f\n",
                mib, static_cast<long long>(flood.Samples), mib / flood.Plot, mib / flood.Console,
                flood.Plot / flood.Console);

    std::vector<std::string> problems;
    const std::vector<PacedRound> paced = MeasurePaced(seconds, rounds, problems);
    std::vector<double> ratios;
    std::printf("paced  115200 bit/s 10-column CSV, %.0f s a round, CPU share of one core:",
                seconds);
    // Each off round is compared with the on round right after it. A stalled run can leave an off
    // round without its partner, and the bound skips that one.
    for (size_t i = 0; i + 1 < paced.size(); i += 2) {
        std::printf(" off %.2f%% on %.2f%%;", 100 * paced[i].CpuShare, 100 * paced[i + 1].CpuShare);
        ratios.push_back(paced[i + 1].CpuShare / paced[i].CpuShare);
    }
    std::printf(" median ratio %.2f\n", Median(ratios));

    // A missed bar shows in the printed line only; the exit code reflects the problems gathered in
    // the paced run.
    Bar("redraw every point / reduced", redraw.EveryPoint / redraw.Reduced, true, 30);
    Bar("redraw CPU, ms (60 Hz frame)", 1000 * redraw.ReducedCpu, false, 16.7);
    Bar("CPU plot shown / plot off", Median(ratios), false, 1.5);
    for (const std::string& problem : problems)
        std::fprintf(stderr, "%s\n", problem.c_str());
    return problems.empty() ? 0 : 1;
}
