#pragma once
// The window's side of the window benchmark: the real window connected to a
// pty, left idle, streamed at an adapter's pace (text, binary, and text with
// the view options on), flooded with every view option off, with Long
// scrollback, with Hex, Timestamps and ANSI colours on and a log running,
// and with lines of escape sequences, and at last unplugged and waited for.

#include "BenchSteps.h"
#include "PtyFlood.h"

#include <sys/types.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class TFormMain;

// A stream read by the window, and by the plain read() loop right before
// and after it (their mean), so drift in machine load hits both alike.
struct DrainRound {
    DrainResult Window; // CPU of the window's thread and its toolkit's
    DrainResult Plain;
};

// A stream at a line's pace, read by the window and at the same time by
// the plain loop from a pty of its own: a shared machine's slow spells,
// which can make a wake-up ten times dearer for minutes, hit both alike.
// The least CPU of each side over the rounds, and each round's ratio.
struct PacedRun {
    std::string What;
    double Bar = 0; // the most the window may take, times the plain loop
    DrainResult Window, Plain;
    std::vector<double> Ratios;
};

struct WindowFigures {
    std::string Platform;
    double IdleCpuShare = 0; // of one core, connected and idle
    double IdleWakesPerSecond = 0;
    double IdleXServerShare = -1; // of one core; -1 without an X server
    double WaitingCpuShare = 0;   // of one core, waiting for the unplugged adapter
    double ReconnectSeconds = 0;
    std::vector<PacedRun> Paced;
    std::vector<DrainRound> Text, Binary, DecoratedText, DecoratedBinary;
    // Lines of escape sequences only, with ANSI colours on.
    std::vector<DrainRound> Ansi;
    // The floods again with Long scrollback on, each round's beside a
    // usual one: the machine's pace drifts over a run, so each is held
    // against the usual flood of its round. The first of a round fills a
    // list just turned on; the second finds it in use.
    std::vector<DrainRound> LongFirstText, LongFirstBinary, LongText, LongBinary;
    std::vector<DrainRound> TextBesideLong, BinaryBesideLong;
    // A refresh that adds half a second of a 50 lines/s stream, median ms:
    // with the usual 800 lines at most held, with Long scrollback holding
    // HeldLines, and the one refresh that trims that long list.
    double RefreshShortMs = 0, RefreshLongMs = 0, TrimRefreshLongMs = 0;
    size_t HeldLines = 0;
    long AfterLongKiB = 0, PeakAfterLongKiB = 0; // the most after a long flood
    size_t FloodReads = 0; // reads during the floods with the view options off
    int LogsChecked = 0;   // logs found equal to their flood
    long IdleKiB = 0, AfterFloodKiB = 0, PeakAfterFloodKiB = 0;
    long AfterDecoratedKiB = 0, PeakAfterDecoratedKiB = 0;
    std::vector<std::string> Problems; // the run is void unless empty
};

struct WindowRunSettings {
    size_t FloodBytes = 0;
    double IdleSeconds = 0;
    int Rounds = 0;
    double PacedSeconds = 0;
    bool Floods = true; // false: idle, the paced streams and the unplug alone
    std::string Directory; // holds the device link and the log; ends in '/'
};

class WindowDriver {
  public:
    // `window` lists `pty` as <Directory>ttyUSB0.
    WindowDriver(TFormMain& window, BenchPty& pty, WindowRunSettings settings);
    ~WindowDriver();

    // Connects and runs every step; returns when the connection has ended.
    WindowFigures Run();

  private:
    std::chrono::seconds RunLimit() const;
    using Clock = std::chrono::steady_clock;

    void AddIdle();
    void AddPacedStream(const std::string& what, TFlood kind, bool decorated, double bar);
    void AddFloods();
    void AddDecoratedFloods();
    void AddLongScrollback();
    // Times refreshes that each show `lines` new lines, into `medianMs`.
    void AddRefreshTiming(const std::string& what, int samples, int lines, double* medianMs);
    void WriteLines(int count);
    void AddUnplug();

    void StartIdle();
    // Of one core, since StartIdle.
    double IdleCpuShare() const;
    void CountReads();
    void AddFlood(TFlood kind, bool decorated, int round,
                  std::vector<DrainRound>* rounds = nullptr);
    void AddAnsiFloods();
    void StartStream(size_t size, const WriterStart& startWriter);
    bool StreamRead() const { return LastByte != Clock::time_point{}; }
    DrainResult EndStream();
    void SetViewOptions(bool on);
    bool StartLog();
    void CheckLog(TFlood kind, int round);

    TFormMain& Window;
    BenchPty& Pty;
    const WindowRunSettings Settings;
    const std::string LogPath;
    BenchSteps Steps;
    WindowFigures Figures;

    size_t Received = 0, Target = 0, Reads = 0;
    Clock::time_point StreamStart, LastByte, IdleStart, PluggedAt;
    ThreadTimes StreamCpuStart, IdleCpuStart;
    double LastByteCpu = 0, IdleXServerStart = 0;
    long IdleSwitchesStart = 0;
    std::thread Writer;
    std::unique_ptr<BenchPty> PluggedBack;
    DrainResult PlainBefore;
    std::future<DrainResult> PlainPaced;
    std::optional<pid_t> XServer;
    int LinesWritten = 0; // numbers the lines WriteLines sends
    std::vector<double> RefreshMs;
};
