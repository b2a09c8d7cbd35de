// Passing over ANSI-dense text, in long lines against short ones in the
// same run: N MiB of `ESC[m` in 4095-byte lines (each ended by LF), and the
// same sequences in 15-byte lines. The work must follow the bytes, not the
// length of the lines they sit in, so the long lines may cost at most twice
// the short ones per MiB.
//
// Two passes over each: SkipAnsiLines over the whole text at once, as the
// console list passes over lines a refresh drops at once, and
// ParseAnsiLine on each line, as the pane renders them. Each figure is the
// fastest of the rounds.
//
// Usage: bench_ansi_skip [MiB=4] [rounds=5]

#include "AnsiSgr.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// `size` bytes of lines holding `perLine` sequences each.
std::string DenseLines(size_t size, size_t perLine) {
    std::string line;
    for (size_t i = 0; i < perLine; ++i)
        line += "\x1b[m";
    line += '\n';
    std::string text;
    text.reserve(size + line.size());
    while (text.size() + line.size() <= size)
        text += line;
    return text;
}

// Seconds per MiB, fastest of `rounds`.
template <typename Pass> double Time(const std::string& text, int rounds, Pass&& pass) {
    double best = 1e9;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        pass(text);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        best = std::min(best, seconds);
    }
    return best / (static_cast<double>(text.size()) / (1 << 20));
}

void Skip(const std::string& text) {
    TAnsiState state;
    SkipAnsiLines(text, state);
    if (state.InSequence)
        std::abort();
}

void ParseEachLine(const std::string& text) {
    TAnsiState state;
    std::vector<TStyledRun> runs;
    const std::string_view all(text);
    size_t start = 0;
    while (start < all.size()) {
        const size_t end = all.find('\n', start);
        runs.clear();
        ParseAnsiLine(all.substr(start, end - start), state, runs);
        if (!runs.empty())
            std::abort();
        start = end + 1;
    }
}

bool Report(const char* what, double longLines, double shortLines) {
    const double ratio = longLines / shortLines;
    const double bar = 2.0;
    std::printf("%-28s long lines %9.3f ms/MiB   short lines %9.3f ms/MiB   ratio %7.2f\n", what,
                longLines * 1e3, shortLines * 1e3, ratio);
    return ratio <= bar;
}

} // namespace

int main(int argc, char** argv) {
    const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 4;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (mib == 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: bench_ansi_skip [MiB=4] [rounds=5]\n");
        return 2;
    }
    const std::string longLines = DenseLines(mib << 20, 1365);
    const std::string shortLines = DenseLines(mib << 20, 5);
    std::printf("%zu MiB of ESC[m, in 4095-byte lines and in 15-byte lines, best of %d\n", mib,
                rounds);

    const double skipLong = Time(longLines, rounds, Skip);
    const double skipShort = Time(shortLines, rounds, Skip);
    const double parseLong = Time(longLines, rounds, ParseEachLine);
    const double parseShort = Time(shortLines, rounds, ParseEachLine);
    const bool skipHolds = Report("SkipAnsiLines, all at once", skipLong, skipShort);
    const bool parseHolds = Report("ParseAnsiLine, line by line", parseLong, parseShort);

    std::printf("bar: %-48s %7.2f <= 2.00: %s\n", "ANSI-dense long lines / short lines",
                skipLong / skipShort, skipHolds ? "holds" : "MISSED");
    std::printf("bar: %-48s %7.2f <= 2.00: %s\n", "ANSI-dense long lines / short lines, parsed",
                parseLong / parseShort, parseHolds ? "holds" : "MISSED");
    return 0;
}
