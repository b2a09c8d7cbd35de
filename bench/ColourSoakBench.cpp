// The real window (offscreen) with ANSI colours on, fed by a pty at 40
// lines a second, each line in 32 colours: first the same colours over and
// over (the reference), then new 24-bit colours on every line. Resident
// memory is sampled at each quarter of both streams; the new colours must
// cost no more than the repeated ones.
//
// Usage: bench_colour_soak [seconds per stream=60]

#include "BenchSteps.h"
#include "BenchWindow.h"
#include "ConsoleCommands.h"
#include "PtyFlood.h"
#include "ServeConnection.h"
#include "Unit1.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

constexpr int LinesPerSecond = 40;
constexpr int ColoursPerLine = 32;

// Line `n` of a stream: 32 coloured letters, then a reset.
std::string ColouredLine(long n, bool newColours) {
    std::string line;
    // The longest sequence, with three 255s, takes 19 characters, then the letter and the
    // terminating null: 21 in all.
    char sequence[40];
    for (int k = 0; k < ColoursPerLine; ++k) {
        const long colour = newColours ? n * ColoursPerLine + k : k * 8;
        std::snprintf(sequence, sizeof sequence, "\x1b[38;2;%ld;%ld;%ldm%c", (colour >> 16) & 255,
                      (colour >> 8) & 255, colour & 255, 'A' + k % 26);
        line += sequence;
    }
    return line + "\x1b[0m\r\n";
}

// One stream: its writer, and the resident memory at each quarter.
struct Stream {
    const char* Name;
    bool NewColours;
    // Holds four samples after a complete run; fewer mean the run ended early.
    std::vector<long> QuarterKiB;
    // Taken just before the writer starts, so the second stream's figure includes whatever the
    // first one left resident.
    long StartKiB = 0;
};

// The flag is the one thing captured by reference and must outlive the thread; the rest is copied.
std::thread StartWriter(int master, double seconds, bool newColours, std::atomic<bool>& done) {
    return std::thread([=, &done] {
        const Clock::time_point start = Clock::now();
        const long lines = static_cast<long>(seconds * LinesPerSecond);
        for (long n = 0; n < lines; ++n) {
            std::this_thread::sleep_until(start +
                                          n * std::chrono::milliseconds(1000) / LinesPerSecond);
            const std::string line = ColouredLine(n, newColours);
            WriteAll(master, line.data(), line.size());
        }
        done = true;
    });
}
} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: %s [seconds per stream=60]\n", argv[0]);
        return 2;
    }
    const auto application = StartBenchApplication(argc, argv);

    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char dirName[] = "/tmp/vimbra-bench-XXXXXX";
    const std::string directory = std::string(mkdtemp(dirName)) + "/";
    BenchPty pty;
    symlink(pty.Path.c_str(), (directory + "ttyUSB0").c_str());

    // The reference must stay first: the ratio at the end reads the streams by index. They live
    // outside the window's block because they are printed after it closes.
    Stream streams[] = {{"repeated colours", false, {}}, {"new colours", true, {}}};
    bool finished = false;
    {
        TFormMain window;
        ListBenchPorts(window, directory);
        window.show();

        BenchSteps steps;
        std::thread writer;
        std::atomic<bool> written = false;
        Clock::time_point since;
        steps.Then(
            "connected", [] { return ConnectionState == stConnected; },
            [&] { window.Commands->MenuItemAnsiColours->setChecked(true); });
        for (Stream& stream : streams) {
            steps.Then(stream.Name, [&] {
                // The first stream's thread has finished by now but is still joinable, and
                // assigning over a joinable std::thread terminates the program.
                if (writer.joinable())
                    writer.join();
                // Cleared before the new writer starts, or the "stream written" step would accept
                // the flag of the stream before.
                written = false;
                stream.StartKiB = ResidentKiB();
                since = Clock::now();
                writer = StartWriter(pty.Master, seconds, stream.NewColours, written);
            });
            // Quarters are measured from the stream's own start: at 60 s, the samples fall due at
            // 15, 30, 45 and 60 s.
            for (int quarter = 1; quarter <= 4; ++quarter)
                steps.Then(
                    "quarter",
                    [&, quarter] {
                        return Clock::now() - since >=
                               std::chrono::duration<double>(seconds * quarter / 4);
                    },
                    [&] { stream.QuarterKiB.push_back(ResidentKiB()); });
            // The writer may run late, so the next stream or the disconnect waits for its flag and
            // not for the clock.
            steps.Then(
                "stream written", [&] { return written.load(); }, [] {});
        }
        steps.Then("disconnect", [&] { window.ButtonConnect->click(); });
        steps.OnStall([&] {
            if (ConnectionState == stConnected)
                window.ButtonConnect->click();
        });
        steps.Start(std::chrono::seconds(static_cast<long>(seconds) + 60));
        window.ButtonConnect->click();
        ServeUntilEnded(*window.Connection, std::chrono::seconds(static_cast<long>(seconds) + 90));
        finished = steps.Finished();
        // After a stall the writer may still be running; it must end before the flag it sets and
        // its thread object go out of scope.
        if (writer.joinable())
            writer.join();
    }
    std::filesystem::remove_all(directory);

    std::printf("%d lines/s of %d coloured letters, %.0f s per stream\n", LinesPerSecond,
                ColoursPerLine, seconds);
    for (const Stream& stream : streams) {
        std::printf("%-17s resident at start %ld KiB; at each quarter:", stream.Name,
                    stream.StartKiB);
        for (const long kib : stream.QuarterKiB)
            std::printf(" %+ld", kib - stream.StartKiB);
        std::printf(" KiB\n");
    }
    // Besides reporting a stall, this guarantees that neither list is empty when back() is called
    // below.
    if (!finished || streams[0].QuarterKiB.size() != 4 || streams[1].QuarterKiB.size() != 4) {
        std::fprintf(stderr, "the run stalled\n");
        return 1;
    }
    const double reference = static_cast<double>(streams[0].QuarterKiB.back());
    const double colours = static_cast<double>(streams[1].QuarterKiB.back());
    std::printf("resident at the end, new colours / repeated colours: %.3f\n", colours / reference);
    return 0;
}
