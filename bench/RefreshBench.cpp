// The console's refresh at a line's pace, random bytes against text in the
// same run: the real window takes the bytes a 115200 bit/s line brings in
// half a second and draws them, as its 500 ms timer does, with no device
// behind it. Rounds alternate a block of text refreshes, one of random
// bytes and one of text with Hex, Timestamps and ANSI colours on, so drift
// in the machine's pace hits all three; each figure is the median of its
// blocks' CPU per refresh. Runs offscreen unless told otherwise;
// tools/bench-xcb.sh runs it on X11.
//
// Usage: bench_console_refresh [rounds=5] [refreshes per block=100]

#include "BenchWindow.h"
#include "ConsolePane.h"
#include "PacedStream.h"
#include "PtyFlood.h"
#include "Unit1.h"

#include <QApplication>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Random bytes that never repeat: a stream that brings ever new characters
// (a period of them would find all their glyphs drawn the second time).
void FillRandom(char* out, size_t length, uint32_t& seed) {
    for (size_t i = 0; i < length; ++i) {
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        out[i] = static_cast<char>(seed & 0xFF);
    }
}

// Feeds the window half a second of a stream per refresh.
class RefreshDriver {
  public:
    explicit RefreshDriver(TFormMain& window) : Window(window) {}

    // CPU seconds of the window's thread per refresh, over `refreshes`.
    double Run(TFlood kind, bool decorated, int refreshes) {
        TConsoleOptions options = Window.Console->Options();
        options.Hex = options.Timestamps = options.AnsiColours = decorated;
        Window.Console->SetOptions(options);
        QApplication::processEvents();
        std::vector<char> chunk(static_cast<size_t>(AdapterBytesPerSecond / 2));
        const double start = ThreadCpuSeconds();
        for (int i = 0; i < refreshes; ++i) {
            if (kind == TFlood::Binary) {
                FillRandom(chunk.data(), chunk.size(), Seed);
            } else {
                FillFlood(chunk.data(), Offset, chunk.size(), kind);
                Offset += chunk.size();
            }
            ConsoleLines.Append(std::string_view(chunk.data(), chunk.size()));
            Window.Console->Show(ConsoleLines.TakeChange());
            // The drawing, as the event loop does it after a refresh.
            QApplication::processEvents();
        }
        return (ThreadCpuSeconds() - start) / refreshes;
    }

  private:
    TFormMain& Window;
    size_t Offset = 0;
    uint32_t Seed = 2463534242u;
};

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int refreshes = argc > 2 ? std::atoi(argv[2]) : 100;
    if (rounds <= 0 || refreshes <= 0) {
        std::fprintf(stderr, "usage: %s [rounds=5] [refreshes per block=100]\n", argv[0]);
        return 2;
    }
    const auto application = StartBenchApplication(argc, argv);
    TFormMain window;
    window.show();
    QApplication::processEvents();
    RefreshDriver driver(window);
    // Fonts loaded and the glyphs of the first refreshes drawn: what a
    // window that has run a while no longer pays.
    driver.Run(TFlood::Text, false, refreshes);
    driver.Run(TFlood::Binary, false, refreshes);
    driver.Run(TFlood::Text, true, refreshes);

    std::vector<double> text, binary, decorated;
    for (int round = 0; round < rounds; ++round) {
        text.push_back(driver.Run(TFlood::Text, false, refreshes));
        binary.push_back(driver.Run(TFlood::Binary, false, refreshes));
        decorated.push_back(driver.Run(TFlood::Text, true, refreshes));
    }
    const double textMs = 1000 * Median(text), binaryMs = 1000 * Median(binary),
                 decoratedMs = 1000 * Median(decorated);
    std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));
    std::printf("refresh of half a second at 115200 bit/s, median of %d blocks of %d: text %.3f "
                "ms, random bytes %.3f ms, text with Hex, Timestamps, ANSI colours %.3f ms\n",
                rounds, refreshes, textMs, binaryMs, decoratedMs);
    const double ratio = binaryMs / textMs;
    const bool holds = ratio <= 1.5;
    std::printf("bar: %-56s %7.3f <= 1.50: %s\n", "refresh random bytes / text", ratio,
                holds ? "holds" : "MISSED");
    return 0;
}
