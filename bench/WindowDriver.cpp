/*
 * Queues the whole benchmark as steps, then connects the window and serves the connection while
 * the steps play out. The Add methods run nothing themselves: they append lambdas that later act
 * on the shared Figures, Writer and byte counters, so the order of calls in Run is the order of
 * the run. A stream begins with StartStream, is timed by the tap that CountReads installs, and
 * must be closed with EndStream before the next one. Failures are gathered as texts in
 * Figures.Problems and the run goes on. Menu actions are toggles here, so steps that turn
 * something on are paired with steps that turn it off.
 */
#include "WindowDriver.h"

#include "CaretBlinkLimit.h"
#include "ConnectProblem.h"
#include "ConsoleCommands.h"
#include "LineMenu.h"
#include "PacedStream.h"
#include "ServeConnection.h"
#include "Unit1.h"
#include "XServer.h"

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {
using namespace std::chrono_literals;

// How long a refresh takes to show what was read, with room to spare.
constexpr auto ShownWithin = 1200ms;

// Ready once `wait` has passed since it was first asked.
BenchSteps::Condition After(std::chrono::milliseconds wait) {
    // Held by pointer so that copies of the condition share one start time; the clock's zero point
    // stands for "not asked yet".
    auto since = std::make_shared<std::chrono::steady_clock::time_point>();
    return [since, wait] {
        const auto now = std::chrono::steady_clock::now();
        // The first ask sets the start, so it measures zero elapsed time and any positive wait
        // begins here, not when the step was queued.
        if (*since == std::chrono::steady_clock::time_point{})
            *since = now;
        return now - *since >= wait;
    };
}

double SecondsBetween(std::chrono::steady_clock::time_point from,
                      std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}
} // namespace

// LogPath reads the member Settings, not the moved-from parameter, so Settings must stay declared
// before LogPath in the class.
WindowDriver::WindowDriver(TFormMain& window, BenchPty& pty, WindowRunSettings settings)
    : Window(window), Pty(pty), Settings(std::move(settings)),
      LogPath(Settings.Directory + "received.log"), XServer(XServerPid()) {}

// Destroying a std::thread that is still joinable ends the program, and joining a writer stuck on
// a full pty could hang, hence the detach.
WindowDriver::~WindowDriver() {
    // Only a stalled run leaves a writer; it ends with its pty.
    if (Writer.joinable())
        Writer.detach();
}

// A bound for the whole run, far past what its steps take: a step that
// stalls is caught on its own after 300 s.
std::chrono::seconds WindowDriver::RunLimit() const {
    // PacedKinds matches the three AddPacedStream calls in Run and has to grow with them. With 3
    // rounds of 10 s the paced part is 3 * 3 * 12 = 108 s; with floods of 64 MiB the flood part is
    // 11 * 2 * 3 * 64 / 4 = 1056 s. It is counted even when Settings.Floods is false, which only
    // loosens the bound.
    constexpr double PacedKinds = 3, Floods = 11, SlowMiBPerSecond = 4;
    const double paced = PacedKinds * Settings.Rounds * (Settings.PacedSeconds + 2);
    const double mib = static_cast<double>(Settings.FloodBytes) / (1024 * 1024);
    const double floods = Floods * 2 * Settings.Rounds * mib / SlowMiBPerSecond;
    return std::chrono::seconds(330 + static_cast<long>(Settings.IdleSeconds + paced + floods));
}

// Fills the queue first and starts it last. The long scrollback, decorated and ANSI floods come
// after the plain ones, so the memory figures of the plain floods are taken before those have run.
WindowFigures WindowDriver::Run() {
    Figures.Platform = QGuiApplication::platformName().toStdString();
    AddIdle();
    AddPacedStream("text", TFlood::Text, false, 2);
    AddPacedStream("binary", TFlood::Binary, false, 2);
    AddPacedStream("text, Hex, Timestamps, ANSI colours", TFlood::Text, true, 3);
    if (Settings.Floods) {
        AddFloods();
        AddLongScrollback();
        AddDecoratedFloods();
        AddAnsiFloods();
    }
    AddUnplug();
    // Ends the connection so that ServeUntilEnded can return. The button is checked as well as the
    // state because it also reads "Disconnect" while the window waits for a lost adapter; a click
    // in any other state would connect instead.
    Steps.OnStall([this] {
        if (ConnectionState == stConnected || Window.ButtonConnect->text() == "Disconnect")
            Window.ButtonConnect->click();
    });
    Steps.Start(std::chrono::seconds(300));
    // The first queued step waits for the connected state that this click brings about.
    Window.ButtonConnect->click();
    ServeUntilEnded(*Window.Connection, RunLimit());
    if (!Steps.Finished())
        Figures.Problems.push_back("stalled at: " + Steps.Stuck());
    return Figures;
}

// The tap goes in as soon as the window is connected, ahead of any stream, since StreamRead relies
// on it to learn that a stream has come in.
void WindowDriver::AddIdle() {
    Steps
        .Then(
            "connected", [] { return ConnectionState == stConnected; }, [this] { CountReads(); })
        // A window left alone: the send line's caret, which has the
        // keyboard after Connect, has stopped blinking, as it does a while
        // after the last key.
        .Then("settled", After(TCaretBlinkLimit::Usual + 1s),
              [this] { Figures.IdleKiB = ResidentKiB(); })
        .Idle(
            "idle connected", Settings.IdleSeconds, [this] { StartIdle(); },
            [this] {
                // Divides by the time really spent, which may exceed IdleSeconds if the step ends
                // late. For example, 120 thread switches over 60 s give 2 wake-ups per second.
                const double seconds = SecondsBetween(IdleStart, Clock::now());
                Figures.IdleCpuShare = IdleCpuShare();
                Figures.IdleWakesPerSecond =
                    static_cast<double>(ThreadSwitches() - IdleSwitchesStart) / seconds;
                // Without an X server the share keeps its initial -1, which the report takes as
                // "nothing to print".
                if (XServer)
                    Figures.IdleXServerShare =
                        (ProcessCpuSeconds(*XServer) - IdleXServerStart) / seconds;
            });
}

// Each round, the plain loop reads the same stream from a pty of its own
// while the window reads it. The least CPU of each side is its figure, as
// a shared machine only adds to a small share. The steps' own timer rests
// meanwhile.
void WindowDriver::AddPacedStream(const std::string& what, TFlood kind, bool decorated,
                                  double bar) {
    const size_t size = PacedSize(Settings.PacedSeconds);
    // One tally shared by the steps of all rounds; it has to outlive this call because the steps
    // run much later.
    auto least = std::make_shared<PacedRun>(PacedRun{what, bar, {}, {}, {}});
    // Zero seconds marks a tally not filled yet. Rounds of 0.30, 0.25 and 0.28 CPU seconds keep
    // the whole 0.25 run, so its wall time stays with its CPU time.
    const auto keepLeast = [](DrainResult& least, const DrainResult& run) {
        if (least.Seconds == 0 || run.CpuSeconds < least.CpuSeconds)
            least = run;
    };
    for (int round = 0; round < Settings.Rounds; ++round) {
        Steps
            .Then("paced " + what,
                  [this, size, kind, decorated] {
                      // The options are set before StartStream takes its starting CPU figures, so
                      // the cost of switching them is left out of the measurement.
                      SetViewOptions(decorated);
                      // The window's threads are counted before the plain
                      // loop's starts.
                      StartStream(size, [size, kind](int master) {
                          return StartPacedWriter(master, size, kind);
                      });
                      // Runs on a thread of its own so that this step returns at once and the
                      // window can read its stream at the same time.
                      PlainPaced = std::async(std::launch::async, [this, kind] {
                          return ReadPacedWithPlainLoop(Settings.PacedSeconds, kind);
                      });
                  })
            .Idle(
                "paced " + what + " streaming", Settings.PacedSeconds + 0.3, [] {}, [] {})
            .Then(
                "paced " + what + " read", [this] { return StreamRead(); },
                [this, least, keepLeast] {
                    const DrainResult window = EndStream();
                    // Blocks until the plain loop has finished too. A future gives its result
                    // once, so each round has to store a new one before this.
                    const DrainResult plain = PlainPaced.get();
                    keepLeast(least->Window, window);
                    keepLeast(least->Plain, plain);
                    // Taken from this round's two runs, so it can differ from the ratio of the two
                    // least figures, which may come from different rounds.
                    least->Ratios.push_back(window.CpuSeconds / plain.CpuSeconds);
                    SetViewOptions(false);
                })
            .Then("paced " + what + " shown", After(ShownWithin), [] {});
    }
    // Copies the tally only after the last round has been folded in.
    Steps.Then("paced " + what + " done", [this, least] { Figures.Paced.push_back(*least); });
}

void WindowDriver::AddFloods() {
    // Holds the read count at the start until the closing step turns it into a difference: 400
    // before and 10,400 after leave 10,000.
    Steps.Then("floods", [this] { Figures.FloodReads = Reads; });
    for (int round = 0; round < Settings.Rounds; ++round)
        for (const TFlood kind : {TFlood::Text, TFlood::Binary})
            AddFlood(kind, false, round);
    Steps.Then("after the floods", [this] {
        Figures.FloodReads = Reads - Figures.FloodReads;
        Figures.AfterFloodKiB = ResidentKiB();
        Figures.PeakAfterFloodKiB = PeakResidentKiB();
    });
}

// Each flood goes into a log of its own, compared with what was sent.
void WindowDriver::AddDecoratedFloods() {
    // The options stay on across all these floods and go off in the closing step, as what follows
    // expects them off.
    Steps.Then("view options on", [this] { SetViewOptions(true); });
    for (int round = 0; round < Settings.Rounds; ++round)
        for (const TFlood kind : {TFlood::Text, TFlood::Binary})
            AddFlood(kind, true, round);
    Steps.Then("after the decorated floods", [this] {
        Figures.AfterDecoratedKiB = ResidentKiB();
        Figures.PeakAfterDecoratedKiB = PeakResidentKiB();
        SetViewOptions(false);
        // Each flood replaced the log of the one before, so a single file is left to remove.
        std::filesystem::remove(LogPath);
    });
}

// The plain loop reads its floods while the window waits, its tail not yet
// shown; that is served after.
void WindowDriver::AddFlood(TFlood kind, bool decorated, int round,
                            std::vector<DrainRound>* rounds) {
    // Queues three steps: start the flood, close it once it is read, and let the window show it.
    // With decorated set the flood is also logged and checked. Unless the caller names a list, the
    // result goes to the one for its kind and decoration; the pointer is used when the step runs,
    // so the list must live that long.
    const size_t size = Settings.FloodBytes;
    const bool text = kind == TFlood::Text;
    if (!rounds)
        rounds = decorated ? (text ? &Figures.DecoratedText : &Figures.DecoratedBinary)
                           : (text ? &Figures.Text : &Figures.Binary);
    Steps
        .Then(std::string(FloodName(kind)) + " flood",
              [this, size, kind, decorated, round] {
                  // Runs inside the step and so holds up the window; the two sides do not compete
                  // for the machine.
                  PlainBefore = DrainWithPlainReads(size, kind);
                  // The log has to run before the first byte is sent, or the comparison with the
                  // whole flood would find its start absent. A log that fails to start is noted
                  // and the flood goes on.
                  if (decorated && !StartLog())
                      Figures.Problems.push_back("log " + std::to_string(round) + " did not start");
                  StartStream(size, [size, kind](int master) {
                      return StartFloodWriter(master, size, kind);
                  });
              })
        .Then(
            "flood read", [this] { return StreamRead(); },
            [this, size, kind, rounds] {
                const DrainResult window = EndStream();
                const DrainResult after = DrainWithPlainReads(size, kind);
                // The plain side is the mean of the runs before and after: 0.50 s and 0.54 s count
                // as 0.52 s. Its Sum is that of the later run.
                rounds->push_back({window,
                                   {(PlainBefore.Seconds + after.Seconds) / 2,
                                    (PlainBefore.CpuSeconds + after.CpuSeconds) / 2, after.Sum}});
            })
        .Then("flood shown", After(ShownWithin), [this, kind, decorated, round] {
            if (decorated)
                CheckLog(kind, round);
        });
}

// Escape sequences only, with ANSI colours on: every one of them is skipped.
void WindowDriver::AddAnsiFloods() {
    // Triggering toggles the action, so both the on and the off step look at its state first.
    QAction* colours = Window.Commands->MenuItemAnsiColours;
    Steps.Then("ANSI colours on", [colours] {
        if (!colours->isChecked())
            colours->trigger();
    });
    // Passed as undecorated so that no log is started, with its own list named so that the figures
    // do not mix with the plain text floods.
    for (int round = 0; round < Settings.Rounds; ++round)
        AddFlood(TFlood::Ansi, false, round, &Figures.Ansi);
    Steps.Then("ANSI colours off", [colours] {
        if (colours->isChecked())
            colours->trigger();
    });
}

// Each round, a usual flood beside two with Long scrollback on: the first
// fills a list just turned on, the second finds it in use. The round's
// order swaps so a drifting pace favours neither; then the refresh with
// the usual list and with a long one nearly full, and the refresh that
// trims it.
void WindowDriver::AddLongScrollback() {
    QAction* longScrollback = Window.Commands->MenuItemLongScrollback;
    for (int round = 0; round < Settings.Rounds; ++round)
        for (const TFlood kind : {TFlood::Text, TFlood::Binary}) {
            const bool text = kind == TFlood::Text;
            // Called only within this loop pass, so capturing by reference holds; the steps it
            // queues run later and therefore capture by value.
            const auto addLong = [&] {
                Steps.Then("long scrollback on", [longScrollback] { longScrollback->trigger(); });
                AddFlood(kind, false, round,
                         text ? &Figures.LongFirstText : &Figures.LongFirstBinary);
                AddFlood(kind, false, round, text ? &Figures.LongText : &Figures.LongBinary);
                Steps.Then("long scrollback off", [this, longScrollback] {
                    // Read while the long list is still on; the maximum covers both kinds and all
                    // rounds.
                    Figures.AfterLongKiB = std::max(Figures.AfterLongKiB, ResidentKiB());
                    longScrollback->trigger();
                });
            };
            // Odd rounds run the long floods first and even rounds the usual one, so round 0 is
            // usual then long, and round 1 long then usual.
            if (round % 2 == 1)
                addLong();
            AddFlood(kind, false, round,
                     text ? &Figures.TextBesideLong : &Figures.BinaryBesideLong);
            if (round % 2 == 0)
                addLong();
        }
    // The console is emptied so that the wait for the usual list below counts new lines, not what
    // the floods left behind.
    Steps.Then("after the long floods", [this] {
        Figures.PeakAfterLongKiB = PeakResidentKiB();
        Window.Commands->MenuItemClearConsole->trigger();
    });
    Steps.Then("usual list filling", [this] { WriteLines(1000); });
    Steps.Then(
        "usual list full", [] { return ConsoleLines.Count() >= 499; }, [] {});
    AddRefreshTiming("refresh, usual list", 15, 25, &Figures.RefreshShortMs);
    // Leaves room for the 15 * 25 = 375 lines of the next timing, which end 625 below the limit.
    // The 1000 lines after that reach 375 past it and set off the trim; changing the sample
    // numbers must keep both true.
    const int held = static_cast<int>(TConsoleLines::LongScrollback.Lines) - 1000;
    Steps.Then("long list filling", [this, longScrollback, held] {
        longScrollback->trigger();
        Window.Commands->MenuItemClearConsole->trigger();
        WriteLines(held);
    });
    Steps.Then(
        "long list filled", [held] { return ConsoleLines.Count() >= size_t(held); },
        [this] { Figures.HeldLines = ConsoleLines.Count(); });
    AddRefreshTiming("refresh, long list", 15, 25, &Figures.RefreshLongMs);
    // Past the limit: this refresh trims to the newest 62,500 lines.
    AddRefreshTiming("refresh trimming the long list", 1, 1000, &Figures.TrimRefreshLongMs);
    Steps.Then("long scrollback off", [this, longScrollback] {
        // A later stream assigns a new thread to Writer, and assigning over a joinable one would
        // end the program.
        Writer.join();
        if (ConsoleLines.Count() > TConsoleLines::LongScrollback.LinesAfterTrim)
            Figures.Problems.push_back("the long list was not trimmed");
        longScrollback->trigger();
        Window.Commands->MenuItemClearConsole->trigger();
    });
}

// The timer is held while the lines come in, so each measured refresh shows
// exactly them.
void WindowDriver::AddRefreshTiming(const std::string& what, int samples, int lines,
                                    double* medianMs) {
    // RefreshMs is shared by all the timings, so each starts it empty. The steps then alternate:
    // send lines with the timer stopped, wait until they are pending, time one refresh, restart
    // the timer.
    Steps.Then(what, [this] { RefreshMs.clear(); });
    for (int i = 0; i < samples; ++i) {
        auto bytes = std::make_shared<size_t>();
        Steps
            .Then(what + " lines",
                  [this, lines, bytes] {
                      Window.TimerRefreshReceivedData->stop();
                      // Bytes already pending are added to the goal: with 40 waiting and 25 lines
                      // sent, the next step waits for 40 + 300 = 340. The 12 must match the line
                      // length in WriteLines.
                      const size_t before = Window.Connection->Pending().size();
                      WriteLines(lines);
                      *bytes = before + static_cast<size_t>(lines) * 12;
                  })
            .Then(
                what + " read",
                [this, bytes] { return Window.Connection->Pending().size() >= *bytes; },
                [this] {
                    const auto start = Clock::now();
                    // Calls the timer's handler directly, so the time covers the handler's own
                    // work and not the wait for the timer.
                    Window.TimerRefreshReceivedDataTimer();
                    RefreshMs.push_back(1000 * SecondsBetween(start, Clock::now()));
                    Window.TimerRefreshReceivedData->start();
                });
    }
    Steps.Then(what + " done", [this, medianMs] {
        // With 15 samples this picks index 7, the middle one; a single sample is its own median.
        std::sort(RefreshMs.begin(), RefreshMs.end());
        *medianMs = RefreshMs.empty() ? 0 : RefreshMs[RefreshMs.size() / 2];
    });
}

// Numbered lines of 12 bytes: "L0000123456\n".
void WindowDriver::WriteLines(int count) {
    std::string lines;
    lines.reserve(static_cast<size_t>(count) * 12);
    // A line takes 12 characters and the closing null, 13 of these 16 bytes. The numbering runs on
    // across calls, so lines from different calls stay distinct.
    char line[16];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "L%010d\n", LinesWritten++);
        lines += line;
    }
    // Waits for the previous writer, which keeps the lines in order and leaves Writer free to be
    // assigned.
    if (Writer.joinable())
        Writer.join();
    // Writes from another thread because a full pty blocks the writer until the window reads, and
    // the window's thread is the one running this step.
    Writer = std::thread([master = Pty.Master, lines = std::move(lines)] {
        WriteAll(master, lines.data(), lines.size());
    });
}

// Unplugged as udev would: the device goes, then its link.
void WindowDriver::AddUnplug() {
    // Disconnected alone is not enough: the button must still offer "Disconnect" and the status
    // must give the waiting reason, which tells waiting from having given up.
    const auto waiting = [this] {
        return ConnectionState == stDisconnected && Window.ButtonConnect->text() == "Disconnect" &&
               Window.StatusReason->text().toStdString() == WaitingForDeviceReason;
    };
    Steps
        .Then("unplugged",
              [this] {
                  if (!Window.LineMenu->ReconnectAutomatically())
                      Figures.Problems.push_back("Reconnect automatically is off at start");
                  Pty.CloseMaster();
                  std::filesystem::remove(Settings.Directory + "ttyUSB0");
              })
        .Then("waiting for the adapter", waiting, [] {})
        .Idle(
            "idle waiting", Settings.IdleSeconds, [this] { StartIdle(); },
            [this, waiting] {
                Figures.WaitingCpuShare = IdleCpuShare();
                // Checked again after the idle spell, since a wait that ended early would make the
                // CPU share describe another state.
                if (!waiting())
                    Figures.Problems.push_back("the wait for the adapter ended by itself");
            })
        .Then("plugged back",
              [this] {
                  // Kept in a member so that the new pty stays open after this step returns. The
                  // clock starts before the link appears, so the reconnect time includes noticing
                  // it.
                  PluggedBack = std::make_unique<BenchPty>();
                  PluggedAt = Clock::now();
                  std::filesystem::create_symlink(PluggedBack->Path,
                                                  Settings.Directory + "ttyUSB0");
              })
        .Then(
            "reconnected", [] { return ConnectionState == stConnected; },
            [this] {
                Figures.ReconnectSeconds = SecondsBetween(PluggedAt, Clock::now());
                // Disconnects for good, which ends the serving in Run.
                Window.ButtonConnect->click();
            });
}

// Notes the starting values for the figures that are later taken as differences; the clock is read
// last, so taking them is not part of the idle time.
void WindowDriver::StartIdle() {
    IdleCpuStart = ProcessThreadTimes();
    IdleSwitchesStart = ThreadSwitches();
    if (XServer)
        IdleXServerStart = ProcessCpuSeconds(*XServer);
    IdleStart = Clock::now();
}

// CPU seconds over elapsed seconds: 0.06 s of CPU in 60 s gives 0.001, or 0.1% of one core.
double WindowDriver::IdleCpuShare() const {
    return CpuSince(IdleCpuStart) / SecondsBetween(IdleStart, Clock::now());
}

// Counts every byte the loop reads, and notes when the last of a stream
// came. Views that are off must take nothing from the read: none is there.
void WindowDriver::CountReads() {
    if (!Window.ReceiveTaps.Empty())
        Figures.Problems.push_back("a view is tapping the reads with every view off");
    // Counting only: the window reads at the pace it would without it.
    Window.ReceiveTaps.Add(
        [this](std::string_view bytes) {
            Received += bytes.size();
            ++Reads;
            // Notes the time once per stream, when the total first reaches Target. CPU is read at
            // the same moment, so showing the tail afterwards is not charged to the stream.
            if (Received >= Target && LastByte == Clock::time_point{}) {
                LastByte = Clock::now();
                LastByteCpu = CpuSince(StreamCpuStart);
            }
        },
        TReceiveTaps::TPace::AsRead);
}

// Received is never reset, so the goal is relative: 1000 bytes so far and a stream of 500 make
// 1500. Earlier bytes must all be in and Writer joined. The writer starts last, so no byte can
// arrive before the clock runs.
void WindowDriver::StartStream(size_t size, const WriterStart& startWriter) {
    Target = Received + size;
    LastByte = {};
    StreamCpuStart = ProcessThreadTimes();
    StreamStart = Clock::now();
    Writer = startWriter(Pty.Master);
}

// To be called once StreamRead is true, as LastByte is otherwise still unset. Sum is 0 because the
// window's side computes none.
DrainResult WindowDriver::EndStream() {
    Writer.join();
    return {SecondsBetween(StreamStart, LastByte), LastByteCpu, 0};
}

// Triggers just the options whose state differs, so asking for the state already set changes
// nothing.
void WindowDriver::SetViewOptions(bool on) {
    TConsoleCommands& commands = *Window.Commands;
    for (QAction* option :
         {commands.MenuItemHex, commands.MenuItemTimestamps, commands.MenuItemAnsiColours})
        if (option->isChecked() != on)
            option->trigger();
}

// Answers the questions for a file name and for append or replace in code, so the run needs no
// user and each log starts afresh.
bool WindowDriver::StartLog() {
    TConsoleCommands& commands = *Window.Commands;
    commands.AskFileName = [this](const QString&) { return QString::fromStdString(LogPath); };
    commands.AskAppendOrReplace = [](const QString&) {
        return TConsoleCommands::TExisting::Replace;
    };
    commands.MenuItemStartLog->trigger();
    return commands.Log.Running();
}

// Stops the log before reading the file, then compares it with the flood. An empty difference
// means they are equal.
void WindowDriver::CheckLog(TFlood kind, int round) {
    Window.Commands->MenuItemStopLog->trigger();
    const std::string difference = CompareWithFlood(LogPath, Settings.FloodBytes, kind);
    if (difference.empty())
        ++Figures.LogsChecked;
    else
        Figures.Problems.push_back(std::string("log of decorated ") + FloodName(kind) + " flood " +
                                   std::to_string(round) + ": " + difference);
}
