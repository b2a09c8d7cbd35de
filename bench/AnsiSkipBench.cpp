// Passing over ANSI-dense text, in long lines against short ones in the
// same run: N MiB of `ESC[m` in 4095-byte lines (each ended by LF), and the
// same sequences in 15-byte lines. The work must follow the bytes, not the
// length of the lines they sit in, so the long lines may cost at most twice
// the short ones per MiB.
//
// Two passes over each: SkipAnsiLines over the whole text at once, as the
// console list passes over lines a refresh drops at once, and
// ParseAnsiLine on each line, as the pane renders them. A third renders
// lines of short coloured runs (`ESC[3Nm` and a letter), 4095 bytes
// against 63, in the hex view with colours on, where every row of 16 bytes
// picks its runs; the list keeps them all. Each figure
// is the fastest of the rounds.
//
// Usage: bench_ansi_skip [MiB=4] [rounds=5]

#include "AnsiSgr.h"
#include "ConsoleLines.h"
#include "ConsoleRender.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// `line` over and over, in whole lines, up to `size` bytes.
std::string Repeated(const std::string& line, size_t size) {
    std::string text;
    text.reserve(size + line.size());
    while (text.size() + line.size() <= size)
        text += line;
    return text;
}

// `size` bytes of lines holding `perLine` sequences each.
std::string DenseLines(size_t size, size_t perLine) {
    std::string line;
    for (size_t i = 0; i < perLine; ++i)
        line += "\x1b[m";
    return Repeated(line + '\n', size);
}

// `size` bytes of lines of `length` bytes, each a colour and a letter over
// and over.
std::string ColouredLines(size_t size, size_t length) {
    std::string line;
    for (size_t i = 0; line.size() + 6 <= length; ++i)
        line += "\x1b[3" + std::to_string(i % 8) + "m" + char('a' + i % 26);
    return Repeated(line + '\n', size);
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

// Every line the list holds, in the hex view with colours on.
void RenderHexColours(const TConsoleLines& lines) {
    TConsoleOptions options;
    options.Hex = options.AnsiColours = true;
    TAnsiState state = lines.AnsiStateAtFront();
    QString shown;
    std::vector<TStyledRange> styles;
    for (size_t i = 0; i < lines.Count(); ++i)
        RenderConsoleLine(lines, i, options, TControlForm::Pictures, state, shown, styles);
    if (styles.empty())
        std::abort();
}

double TimeRender(const std::string& text, int rounds) {
    TConsoleLines lines;
    lines.SetLimits(TConsoleLines::LongScrollback);
    lines.Append(text);
    if (lines.Bytes() + lines.Count() != text.size())
        std::abort();
    return Time(text, rounds, [&lines](const std::string&) { RenderHexColours(lines); });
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
    const std::string longColoured = ColouredLines(mib << 20, 4095);
    const std::string shortColoured = ColouredLines(mib << 20, 63);
    const double renderLong = TimeRender(longColoured, rounds);
    const double renderShort = TimeRender(shortColoured, rounds);
    const bool skipHolds = Report("SkipAnsiLines, all at once", skipLong, skipShort);
    const bool parseHolds = Report("ParseAnsiLine, line by line", parseLong, parseShort);
    const bool renderHolds = Report("hex and colours, rendered", renderLong, renderShort);

    std::printf("bar: %-48s %7.2f <= 2.00: %s\n", "ANSI-dense long lines / short lines",
                skipLong / skipShort, skipHolds ? "holds" : "MISSED");
    std::printf("bar: %-48s %7.2f <= 2.00: %s\n", "ANSI-dense long lines / short lines, parsed",
                parseLong / parseShort, parseHolds ? "holds" : "MISSED");
    std::printf("bar: %-48s %7.2f <= 2.00: %s\n",
                "ANSI-dense long lines / short lines, hex rendered", renderLong / renderShort,
                renderHolds ? "holds" : "MISSED");
    return 0;
}
