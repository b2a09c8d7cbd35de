/*
 * Turns the figures of a finished run into printed text: first the measurements, then one line per
 * bar saying whether it holds. Rounds are reduced to medians by small helpers, and PrintDrain both
 * prints a group of floods and returns its ratios, which PrintWindowReport keeps for the bars at
 * the end. Groups whose lists are empty, as when floods are turned off, are skipped together with
 * their bars.
 */
#include "WindowReport.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Takes a copy because it sorts. An even count gives the upper of the two middle values, so 1, 2,
// 3, 4 yields 3; an empty list gives 0.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Works on one number per round, picked by the callable, so the same median serves times, CPU and
// ratios.
template <typename F> double MedianOf(const std::vector<DrainRound>& rounds, F value) {
    std::vector<double> values;
    for (const DrainRound& round : rounds)
        values.push_back(value(round));
    return Median(std::move(values));
}

// The two point opposite ways: a higher Speed is better, a lower Cpu is better.
struct DrainRatios {
    double Speed = 0; // window MiB/s over plain MiB/s
    double Cpu = 0;   // window CPU per MiB over plain CPU per MiB
};

// Both sides of a round read the same number of bytes, so the sizes cancel and times can be
// divided directly: plain 0.9 s over window 1.0 s is a speed ratio of 0.9. The median is taken
// over the rounds' ratios, so it may differ from the ratio of the two medians printed beside it.
DrainRatios Ratios(const std::vector<DrainRound>& rounds) {
    return {
        MedianOf(rounds, [](const DrainRound& r) { return r.Plain.Seconds / r.Window.Seconds; }),
        MedianOf(rounds,
                 [](const DrainRound& r) { return r.Window.CpuSeconds / r.Plain.CpuSeconds; })};
}

// The median over pairs of floods run in one round of the first's drain
// ratio over the second's.
double PairedDrain(const std::vector<DrainRound>& rounds, const std::vector<DrainRound>& beside) {
    std::vector<double> values;
    // Pairs by position, which is the round number; rounds without a partner are left out.
    for (size_t i = 0; i < std::min(rounds.size(), beside.size()); ++i) {
        const DrainRound& a = rounds[i];
        const DrainRound& b = beside[i];
        // A long flood at 0.90 of the plain loop beside a usual one at 0.95 gives about 0.947.
        // Dividing by the plain loop first takes out the pace of the machine at that moment.
        values.push_back((a.Plain.Seconds / a.Window.Seconds) /
                         (b.Plain.Seconds / b.Window.Seconds));
    }
    return Median(std::move(values));
}

DrainRatios PrintDrain(const char* kind, const std::vector<DrainRound>& rounds,
                       const WindowRunSettings& settings) {
    const double mib = static_cast<double>(settings.FloodBytes) / (1024 * 1024);
    const DrainRatios ratios = Ratios(rounds);
    // Speed is the size over the median seconds. CPU becomes milliseconds per MiB: 0.128 s for 64
    // MiB is 1000 / 64 * 0.128 = 2 ms.
    std::printf(
        "%-6s %.0f MiB, median of %d: window %.1f MiB/s, plain read() %.1f MiB/s, "
        "ratio %.2f; CPU per MiB window %.2f ms, plain %.2f ms, ratio %.2f\n",
        kind, mib, settings.Rounds,
        mib / MedianOf(rounds, [](const DrainRound& r) { return r.Window.Seconds; }),
        mib / MedianOf(rounds, [](const DrainRound& r) { return r.Plain.Seconds; }), ratios.Speed,
        1000 / mib * MedianOf(rounds, [](const DrainRound& r) { return r.Window.CpuSeconds; }),
        1000 / mib * MedianOf(rounds, [](const DrainRound& r) { return r.Plain.CpuSeconds; }),
        ratios.Cpu);
    // Lists the rounds in the order they ran, which shows a drift or an outlier that the median
    // hides.
    std::printf("       window rounds (MiB/s):");
    for (const DrainRound& round : rounds)
        std::printf(" %.1f", mib / round.Window.Seconds);
    std::printf("; plain (MiB/s):");
    for (const DrainRound& round : rounds)
        std::printf(" %.1f", mib / round.Plain.Seconds);
    std::printf("\n");
    return ratios;
}

void PrintBar(const char* what, double value, bool atLeast, double bar) {
    // A value equal to the bar holds. The unrounded value is judged, so 1.5004 prints as 1.500 and
    // still misses a bar of 1.5.
    const bool holds = atLeast ? value >= bar : value <= bar;
    std::printf("bar: %-56s %7.3f %s %.2f: %s\n", what, value, atLeast ? ">=" : "<=", bar,
                holds ? "holds" : "MISSED");
}

} // namespace

void PrintWindowReport(const WindowFigures& window, const WindowRunSettings& settings) {
    std::printf("platform: %s\n", window.Platform.c_str());
    // Both kinds must have results; otherwise text and binary stay zero, and neither their figures
    // nor their bars are printed.
    const bool drained = !window.Text.empty() && !window.Binary.empty();
    DrainRatios text, binary;
    if (drained) {
        text = PrintDrain("text", window.Text, settings);
        binary = PrintDrain("binary", window.Binary, settings);
    }
    // Two kinds per round: 3 rounds of 64 MiB make 384 MiB. Used with FloodReads, which spans the
    // same floods.
    const double floodBytes = 2.0 * settings.Rounds * static_cast<double>(settings.FloodBytes);
    if (drained)
        std::printf("reads: %zu, %.0f bytes each on average\n", window.FloodReads,
                    floodBytes / static_cast<double>(std::max<size_t>(window.FloodReads, 1)));
    std::printf("idle connected: %.3f%% of one core over %.0f s, %.1f wake-ups/s",
                100 * window.IdleCpuShare, settings.IdleSeconds, window.IdleWakesPerSecond);
    // A negative share means that no X server was measured; zero is a real result and is printed.
    if (window.IdleXServerShare >= 0)
        std::printf("; the X server %.3f%%", 100 * window.IdleXServerShare);
    std::printf("\n");
    if (drained)
        std::printf("resident memory: idle connected %ld KiB, after the floods %ld KiB, ratio "
                    "%.2f; peak %ld KiB\n",
                    window.IdleKiB, window.AfterFloodKiB,
                    static_cast<double>(window.AfterFloodKiB) / static_cast<double>(window.IdleKiB),
                    window.PeakAfterFloodKiB);

    for (const PacedRun& paced : window.Paced) {
        // The main ratio divides the least CPU of each side, even from different rounds. Window
        // 0.30 and 0.28 s against plain 0.10 and 0.14 s give 0.28 / 0.10 = 2.80, while the rounds'
        // own ratios are 3.00 and 2.00.
        std::printf("paced  115200 bit/s in 64-byte packets for %.0f s, %s, least of %d: CPU "
                    "window %.3f s (%.3f%% of one core), plain read() at the same time %.3f s "
                    "(%.3f%%), ratio %.2f; each round's ratio:",
                    settings.PacedSeconds, paced.What.c_str(), settings.Rounds,
                    paced.Window.CpuSeconds, 100 * paced.Window.CpuSeconds / paced.Window.Seconds,
                    paced.Plain.CpuSeconds, 100 * paced.Plain.CpuSeconds / paced.Plain.Seconds,
                    paced.Window.CpuSeconds / paced.Plain.CpuSeconds);
        for (const double ratio : paced.Ratios)
            std::printf(" %.2f", ratio);
        std::printf("\n");
    }

    // Needs the floods with the list in use and the usual ones beside them, as the paired ratios
    // are built from both.
    const bool long_ = !window.LongText.empty() && !window.LongBinary.empty() &&
                       !window.TextBesideLong.empty() && !window.BinaryBesideLong.empty();
    double longText = 0, longBinary = 0;
    if (long_) {
        std::printf("with Long scrollback just turned on, filling the list:\n");
        PrintDrain("text", window.LongFirstText, settings);
        PrintDrain("binary", window.LongFirstBinary, settings);
        std::printf("with Long scrollback in use:\n");
        PrintDrain("text", window.LongText, settings);
        PrintDrain("binary", window.LongBinary, settings);
        std::printf("the usual list, a flood each round beside those:\n");
        PrintDrain("text", window.TextBesideLong, settings);
        PrintDrain("binary", window.BinaryBesideLong, settings);
        // These two are kept for the bars below; the ratios for a list just turned on are printed
        // but held to no bar.
        longText = PairedDrain(window.LongText, window.TextBesideLong);
        longBinary = PairedDrain(window.LongBinary, window.BinaryBesideLong);
        std::printf("long / usual drain ratio, median of the rounds: in use text %.3f, binary "
                    "%.3f; just turned on text %.3f, binary %.3f\n",
                    longText, longBinary,
                    PairedDrain(window.LongFirstText, window.TextBesideLong),
                    PairedDrain(window.LongFirstBinary, window.BinaryBesideLong));
        std::printf("resident memory after a long flood, most %ld KiB; peak %ld KiB\n",
                    window.AfterLongKiB, window.PeakAfterLongKiB);
    }
    if (long_)
        std::printf("refresh of 25 new lines, median: usual list %.2f ms, long list of %zu lines "
                    "%.2f ms, ratio %.2f; the refresh that trims the long list %.1f ms\n",
                    window.RefreshShortMs, window.HeldLines, window.RefreshLongMs,
                    window.RefreshLongMs / window.RefreshShortMs, window.TrimRefreshLongMs);

    const bool decorated = !window.DecoratedText.empty() && !window.DecoratedBinary.empty();
    DrainRatios decoratedText, decoratedBinary;
    if (decorated) {
        std::printf("with Hex, Timestamps, ANSI colours and a log:\n");
        decoratedText = PrintDrain("text", window.DecoratedText, settings);
        decoratedBinary = PrintDrain("binary", window.DecoratedBinary, settings);
    }
    if (decorated) {
        // LogsChecked counts only logs equal to their flood, so a full score is two kinds times
        // the rounds.
        std::printf("log: %d of %d floods logged byte for byte\n", window.LogsChecked,
                    2 * settings.Rounds);
        std::printf("resident memory after those floods %ld KiB; peak %ld KiB\n",
                    window.AfterDecoratedKiB, window.PeakAfterDecoratedKiB);
    }
    DrainRatios ansi;
    if (!window.Ansi.empty()) {
        std::printf("with ANSI colours, lines of escape sequences only:\n");
        ansi = PrintDrain("ANSI", window.Ansi, settings);
    }
    // The share is turned into a percentage and the seconds into milliseconds: 0.25 s prints as
    // 250 ms.
    std::printf("waiting for the unplugged adapter: %.3f%% of one core over %.0f s; "
                "reconnected %.0f ms after it came back\n",
                100 * window.WaitingCpuShare, settings.IdleSeconds, 1000 * window.ReconnectSeconds);

    // The bars come last, so they stand together after the figures they judge. Drain ratios must
    // reach their bar, CPU ratios must not exceed theirs.
    if (drained) {
        PrintBar("drain text / plain", text.Speed, true, 0.9);
        PrintBar("drain binary / plain", binary.Speed, true, 0.8);
        PrintBar("CPU per MiB text / plain", text.Cpu, false, 1.5);
        PrintBar("CPU per MiB binary / plain", binary.Cpu, false, 1.5);
    }
    // Each paced stream brings its own bar, set where it was queued, and is judged by its ratio of
    // least CPU, not by the rounds' ratios.
    for (const PacedRun& paced : window.Paced)
        PrintBar(("paced CPU " + paced.What + " / plain").c_str(),
                 paced.Window.CpuSeconds / paced.Plain.CpuSeconds, false, paced.Bar);
    // Value and bar are both percentages here: a share of 0.001 of a core is 0.1 and just holds.
    PrintBar("idle connected, % of one core", 100 * window.IdleCpuShare, false, 0.1);
    if (window.IdleXServerShare >= 0)
        PrintBar("idle, X server % of one core", 100 * window.IdleXServerShare, false, 0.01);
    // Compared with the usual list rather than the plain loop, so 0.9 allows the long list to be a
    // tenth slower.
    if (drained && long_) {
        PrintBar("long scrollback in use / usual, text drain", longText, true, 0.9);
        PrintBar("long scrollback in use / usual, binary drain", longBinary, true, 0.9);
    }
    if (decorated) {
        PrintBar("decorated drain text / plain", decoratedText.Speed, true, 0.6);
        PrintBar("decorated drain binary / plain", decoratedBinary.Speed, true, 0.6);
    }
    if (!window.Ansi.empty())
        PrintBar("ANSI-dense drain / plain", ansi.Speed, true, 0.6);
    PrintBar("waiting for adapter, % of one core", 100 * window.WaitingCpuShare, false, 0.5);
}
