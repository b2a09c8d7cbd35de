#include "WindowDriver.h"

#include "BlockSerial.h"
#include "ConnectProblem.h"
#include "ConsoleCommands.h"
#include "LineMenu.h"
#include "PacedStream.h"
#include "ServeConnection.h"
#include "TtyLink.h"
#include "Unit1.h"

#include <QAction>
#include <QCoreApplication>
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
    auto since = std::make_shared<std::chrono::steady_clock::time_point>();
    return [since, wait] {
        const auto now = std::chrono::steady_clock::now();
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

WindowDriver::WindowDriver(TFormMain& window, BenchPty& pty, WindowRunSettings settings)
    : Window(window), Pty(pty), Settings(std::move(settings)),
      LogPath(Settings.Directory + "received.log") {}

WindowDriver::~WindowDriver() {
    // Only a stalled run leaves a writer; it ends with its pty.
    if (Writer.joinable())
        Writer.detach();
}

WindowFigures WindowDriver::Run() {
    AddIdle();
    AddPacedStream();
    AddFloods();
    AddLongScrollback();
    AddDecoratedFloods();
    AddUnplug();
    Steps.OnStall([this] {
        if (ConnectionState == stConnected || Window.ButtonConnect->text() == "Disconnect")
            Window.ButtonConnect->click();
    });
    Steps.Start(std::chrono::seconds(300));
    Window.ButtonConnect->click();
    ServeUntilEnded(*Window.Connection, std::chrono::seconds(330));
    if (!Steps.Finished())
        Figures.Problems.push_back("stalled at: " + Steps.Stuck());
    return Figures;
}

void WindowDriver::AddIdle() {
    Steps
        .Then(
            "connected", [] { return ConnectionState == stConnected; }, [this] { CountReads(); })
        .Then("settled", After(1s), [this] { Figures.IdleKiB = ResidentKiB(); })
        .Idle(
            "idle connected", Settings.IdleSeconds, [this] { StartIdle(); },
            [this] { Figures.IdleCpuShare = IdleCpuShare(); });
}

// The plain loop first: it reads the same stream with the window waiting.
void WindowDriver::AddPacedStream() {
    const size_t size = PacedSize(Settings.PacedSeconds);
    Steps
        .Then("paced stream",
              [this, size] {
                  Figures.Paced.Plain = ReadPacedWithPlainLoop(Settings.PacedSeconds);
                  StartStream(size, [size](int master) { return StartPacedWriter(master, size); });
              })
        .Then(
            "paced stream read", [this] { return StreamRead(); },
            [this] { Figures.Paced.Window = EndStream(); })
        .Then("paced stream shown", After(ShownWithin), [] {});
}

void WindowDriver::AddFloods() {
    Steps.Then("floods", [this] { Figures.FloodReads = Reads; });
    for (int round = 0; round < Settings.Rounds; ++round)
        for (const bool text : {true, false})
            AddFlood(text, false, round);
    Steps.Then("after the floods", [this] {
        Figures.FloodReads = Reads - Figures.FloodReads;
        Figures.AfterFloodKiB = ResidentKiB();
        Figures.PeakAfterFloodKiB = PeakResidentKiB();
    });
}

// Each flood goes into a log of its own, compared with what was sent.
void WindowDriver::AddDecoratedFloods() {
    Steps.Then("view options on", [this] { SetViewOptions(true); });
    for (int round = 0; round < Settings.Rounds; ++round)
        for (const bool text : {true, false})
            AddFlood(text, true, round);
    Steps.Then("after the decorated floods", [this] {
        Figures.AfterDecoratedKiB = ResidentKiB();
        Figures.PeakAfterDecoratedKiB = PeakResidentKiB();
        SetViewOptions(false);
        std::filesystem::remove(LogPath);
    });
}

// The plain loop reads its floods while the window waits, its tail not yet
// shown; that is served after.
void WindowDriver::AddFlood(bool text, bool decorated, int round, std::vector<DrainRound>* rounds) {
    const size_t size = Settings.FloodBytes;
    if (!rounds)
        rounds = decorated ? (text ? &Figures.DecoratedText : &Figures.DecoratedBinary)
                           : (text ? &Figures.Text : &Figures.Binary);
    Steps
        .Then(text ? "text flood" : "binary flood",
              [this, size, text, decorated, round] {
                  PlainBefore = DrainWithPlainReads(size, text);
                  if (decorated && !StartLog())
                      Figures.Problems.push_back("log " + std::to_string(round) + " did not start");
                  StartStream(size, [size, text](int master) {
                      return StartFloodWriter(master, size, text);
                  });
              })
        .Then(
            "flood read", [this] { return StreamRead(); },
            [this, size, text, rounds] {
                const DrainResult window = EndStream();
                const DrainResult after = DrainWithPlainReads(size, text);
                rounds->push_back({window,
                                   {(PlainBefore.Seconds + after.Seconds) / 2,
                                    (PlainBefore.CpuSeconds + after.CpuSeconds) / 2, after.Sum}});
            })
        .Then("flood shown", After(ShownWithin), [this, text, decorated, round] {
            if (decorated)
                CheckLog(text, round);
        });
}

// The floods with Long scrollback on, then the refresh with the usual
// list and with a long one nearly full, and the refresh that trims it.
void WindowDriver::AddLongScrollback() {
    QAction* longScrollback = Window.Commands->MenuItemLongScrollback;
    Steps.Then("long scrollback on", [longScrollback] { longScrollback->trigger(); });
    for (int round = 0; round < Settings.Rounds; ++round)
        for (const bool text : {true, false})
            AddFlood(text, false, round, text ? &Figures.LongText : &Figures.LongBinary);
    Steps.Then("after the long floods", [this, longScrollback] {
        Figures.AfterLongKiB = ResidentKiB();
        Figures.PeakAfterLongKiB = PeakResidentKiB();
        longScrollback->trigger();
        Window.Commands->MenuItemClearConsole->trigger();
        WriteLines(1000);
    });
    Steps.Then(
        "usual list full", [] { return ConsoleLines.Count() >= 499; }, [] {});
    AddRefreshTiming("refresh, usual list", 15, 25, &Figures.RefreshShortMs);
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
    Steps.Then(what, [this] { RefreshMs.clear(); });
    for (int i = 0; i < samples; ++i) {
        auto bytes = std::make_shared<size_t>();
        Steps
            .Then(what + " lines",
                  [this, lines, bytes] {
                      Window.TimerRefreshReceivedData->stop();
                      const size_t before = Window.Connection->Pending().size();
                      WriteLines(lines);
                      *bytes = before + static_cast<size_t>(lines) * 12;
                  })
            .Then(
                what + " read", [this, bytes] { return Window.Connection->Pending().size() >= *bytes; },
                [this] {
                    const auto start = Clock::now();
                    Window.TimerRefreshReceivedDataTimer();
                    RefreshMs.push_back(1000 * SecondsBetween(start, Clock::now()));
                    Window.TimerRefreshReceivedData->start();
                });
    }
    Steps.Then(what + " done", [this, medianMs] {
        std::sort(RefreshMs.begin(), RefreshMs.end());
        *medianMs = RefreshMs.empty() ? 0 : RefreshMs[RefreshMs.size() / 2];
    });
}

// Numbered lines of 12 bytes: "L0000123456\n".
void WindowDriver::WriteLines(int count) {
    std::string lines;
    lines.reserve(static_cast<size_t>(count) * 12);
    char line[16];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "L%010d\n", LinesWritten++);
        lines += line;
    }
    if (Writer.joinable())
        Writer.join();
    Writer = std::thread([master = Pty.Master, lines = std::move(lines)] {
        WriteAll(master, lines.data(), lines.size());
    });
}

// Unplugged as udev would: the device goes, then its link.
void WindowDriver::AddUnplug() {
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
                if (!waiting())
                    Figures.Problems.push_back("the wait for the adapter ended by itself");
            })
        .Then("plugged back",
              [this] {
                  PluggedBack = std::make_unique<BenchPty>();
                  PluggedAt = Clock::now();
                  std::filesystem::create_symlink(PluggedBack->Path,
                                                  Settings.Directory + "ttyUSB0");
              })
        .Then(
            "reconnected", [] { return ConnectionState == stConnected; },
            [this] {
                Figures.ReconnectSeconds = SecondsBetween(PluggedAt, Clock::now());
                Window.ButtonConnect->click();
            });
}

void WindowDriver::StartIdle() {
    IdleCpuStart = ThreadCpuSeconds();
    IdleStart = Clock::now();
}

double WindowDriver::IdleCpuShare() const {
    return (ThreadCpuSeconds() - IdleCpuStart) / SecondsBetween(IdleStart, Clock::now());
}

// Counts every byte the loop reads, and notes when the last of a stream came.
void WindowDriver::CountReads() {
    auto* tty = dynamic_cast<TTtyLink*>(Window.Connection->Link());
    if (!tty) {
        Figures.Problems.push_back("the window holds no tty");
        return;
    }
    tty->Serial().OnStatus = [this](TBlockSerial*, THookSerialReason reason,
                                    const std::string& value) {
        if (reason != HR_ReadCount)
            return;
        const long n = std::atol(value.c_str());
        if (n > 0) {
            Received += static_cast<size_t>(n);
            ++Reads;
        }
        if (Received >= Target && LastByte == Clock::time_point{}) {
            LastByte = Clock::now();
            LastByteCpu = ThreadCpuSeconds();
        }
    };
}

void WindowDriver::StartStream(size_t size, const WriterStart& startWriter) {
    Target = Received + size;
    LastByte = {};
    StreamCpuStart = ThreadCpuSeconds();
    StreamStart = Clock::now();
    Writer = startWriter(Pty.Master);
}

DrainResult WindowDriver::EndStream() {
    Writer.join();
    return {SecondsBetween(StreamStart, LastByte), LastByteCpu - StreamCpuStart, 0};
}

void WindowDriver::SetViewOptions(bool on) {
    TConsoleCommands& commands = *Window.Commands;
    for (QAction* option :
         {commands.MenuItemHex, commands.MenuItemTimestamps, commands.MenuItemAnsiColours})
        if (option->isChecked() != on)
            option->trigger();
}

bool WindowDriver::StartLog() {
    TConsoleCommands& commands = *Window.Commands;
    commands.AskFileName = [this](const QString&) { return QString::fromStdString(LogPath); };
    commands.AskAppendOrReplace = [](const QString&) {
        return TConsoleCommands::TExisting::Replace;
    };
    commands.MenuItemStartLog->trigger();
    return commands.Log.Running();
}

void WindowDriver::CheckLog(bool text, int round) {
    Window.Commands->MenuItemStopLog->trigger();
    const std::string difference = CompareWithFlood(LogPath, Settings.FloodBytes, text);
    if (difference.empty())
        ++Figures.LogsChecked;
    else
        Figures.Problems.push_back(std::string("log of decorated ") + (text ? "text" : "binary") +
                                   " flood " + std::to_string(round) + ": " + difference);
}
