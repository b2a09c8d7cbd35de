// The real window (offscreen) connected to a pty and flooded with text, then
// binary, as fast as the pty takes it; compared with a plain read() loop on
// a pty in the same run. Also: CPU per MiB, memory after the flood against
// an idle connection, and the CPU an idle connection costs.
//
// Usage: bench_window [MiB=64] [idle seconds=60] [rounds=3]
// Each figure is the median of its rounds; the plain loop runs its rounds
// before and after the window's, so drift in machine load hits both.

#include "BlockSerial.h"
#include "PtyFlood.h"
#include "Unit1.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct FloodFigures {
    double Seconds = 0;
    double CpuSeconds = 0;
};

// Steps run from a timer the receive loop's event processing serves.
class Driver {
  public:
    Driver(TFormMain& window, BenchPty& pty, size_t size, double idleSeconds, int rounds)
        : Window(window), Pty(pty), Size(size), IdleSeconds(idleSeconds), FloodsLeft(2 * rounds) {}

    void Start() {
        QObject::connect(&Timer, &QTimer::timeout, [this] { Step(); });
        Timer.start(5);
    }

    bool Ok = true;
    long IdleKiB = 0, AfterFloodKiB = 0;
    double IdleCpuShare = 0;
    std::vector<FloodFigures> Text, Binary;

  private:
    enum class Phase { WaitConnected, Settle, Idle, Flood, Drained, Done };

    void Step() {
        const auto now = Clock::now();
        switch (Stage) {
        case Phase::WaitConnected:
            if (ConnectionState != stConnected)
                break;
            // Counts every byte the loop reads, and notes when the last came.
            SerialPort->OnStatus = [this](TBlockSerial*, THookSerialReason reason,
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
            Stage = Phase::Settle;
            Since = now;
            break;
        case Phase::Settle:
            if (now - Since < std::chrono::seconds(1))
                break;
            IdleKiB = ResidentKiB();
            // Our own polling timer must not wake the idle connection.
            Timer.stop();
            Stage = Phase::Idle;
            IdleCpuStart = ThreadCpuSeconds();
            Since = now;
            QTimer::singleShot(static_cast<int>(IdleSeconds * 1000), [this] {
                IdleCpuShare = (ThreadCpuSeconds() - IdleCpuStart) /
                               std::chrono::duration<double>(Clock::now() - Since).count();
                StartFlood(true);
                Timer.start(5);
            });
            break;
        case Phase::Idle:
            break;
        case Phase::Flood:
            if (LastByte == Clock::time_point{}) {
                if (now - FloodStart > std::chrono::seconds(300)) {
                    std::fprintf(stderr, "flood stalled at %zu of %zu bytes\n", Received, Target);
                    Ok = false;
                    Finish();
                }
                break;
            }
            Writer.join();
            (FloodingText ? Text : Binary)
                .push_back({std::chrono::duration<double>(LastByte - FloodStart).count(),
                            LastByteCpu - FloodCpuStart});
            Since = now;
            Stage = Phase::Drained;
            break;
        case Phase::Drained:
            // Let a refresh show the tail before the next flood or the end.
            if (now - Since < std::chrono::milliseconds(1200))
                break;
            if (--FloodsLeft > 0) {
                StartFlood(!FloodingText);
            } else {
                AfterFloodKiB = ResidentKiB();
                Finish();
            }
            break;
        case Phase::Done:
            break;
        }
    }

    void StartFlood(bool text) {
        FloodingText = text;
        Target = Received + Size;
        LastByte = {};
        FloodCpuStart = ThreadCpuSeconds();
        FloodStart = Clock::now();
        Writer = StartFloodWriter(Pty.Master, Size, text);
        Stage = Phase::Flood;
    }

    void Finish() {
        Stage = Phase::Done;
        Timer.stop();
        if (Writer.joinable())
            Writer.detach();
        if (ConnectionState == stConnected)
            Window.ButtonConnect->click();
    }

    TFormMain& Window;
    BenchPty& Pty;
    const size_t Size;
    const double IdleSeconds;
    QTimer Timer;
    Phase Stage = Phase::WaitConnected;
    Clock::time_point Since, FloodStart, LastByte;
    double IdleCpuStart = 0, FloodCpuStart = 0, LastByteCpu = 0;
    int FloodsLeft;
    size_t Received = 0, Target = 0;

  public:
    size_t Reads = 0;

  private:
    bool FloodingText = true;
    std::thread Writer;
};

} // namespace

template <typename T> double Median(std::vector<T> items, double (*value)(const T&)) {
    std::vector<double> values;
    for (const T& item : items)
        values.push_back(value(item));
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

int main(int argc, char** argv) {
    const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    const double idleSeconds = argc > 2 ? std::atof(argv[2]) : 60;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    if (mib == 0 || idleSeconds <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: %s [MiB=64] [idle seconds=60] [rounds=3]\n", argv[0]);
        return 2;
    }
    const size_t size = mib * 1024 * 1024;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // The offscreen font engine warns about every script binary data hits.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtWarningMsg && type != QtInfoMsg && type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });

    std::vector<DrainResult> plainText, plainBinary;
    const auto runPlain = [&] {
        for (int round = 0; round < rounds; ++round) {
            plainText.push_back(DrainWithPlainReads(size, true));
            plainBinary.push_back(DrainWithPlainReads(size, false));
        }
    };
    runPlain();

    char dirName[] = "/tmp/vimbra-bench-XXXXXX";
    const std::string dir = std::string(mkdtemp(dirName)) + "/";
    BenchPty pty;
    symlink(pty.Path.c_str(), (dir + "ttyUSB0").c_str());

    bool ok = false;
    {
        TFormMain window;
        window.PortDirectory = dir;
        window.ConnectSettleMs = 5;
        std::fflush(stdout);
        window.UpdatePorts();
        window.show();
        Driver driver(window, pty, size, idleSeconds, rounds);
        driver.Start();
        window.ButtonConnect->click(); // returns when the connection has ended
        runPlain();

        const double m = static_cast<double>(mib);
        const auto report = [&](const char* kind, const std::vector<FloodFigures>& w,
                                const std::vector<DrainResult>& p) {
            const double ws =
                Median<FloodFigures>(w, [](const FloodFigures& f) { return f.Seconds; });
            const double wc =
                Median<FloodFigures>(w, [](const FloodFigures& f) { return f.CpuSeconds; });
            const double ps =
                Median<DrainResult>(p, [](const DrainResult& r) { return r.Seconds; });
            const double pc =
                Median<DrainResult>(p, [](const DrainResult& r) { return r.CpuSeconds; });
            std::printf("%-6s %zu MiB, median of %d: window %.1f MiB/s, plain read() %.1f MiB/s, "
                        "ratio %.2f; CPU per MiB window %.2f ms, plain %.2f ms, ratio %.2f\n",
                        kind, mib, rounds, m / ws, m / ps, ps / ws, 1000 * wc / m, 1000 * pc / m,
                        wc / pc);
            std::printf("       window rounds (MiB/s):");
            for (const FloodFigures& f : w)
                std::printf(" %.1f", m / f.Seconds);
            std::printf("\n");
        };
        if (driver.Ok) {
            report("text", driver.Text, plainText);
            report("binary", driver.Binary, plainBinary);
        }
        std::printf("reads: %zu, %.0f bytes each on average\n", driver.Reads,
                    2.0 * rounds * static_cast<double>(size) / static_cast<double>(driver.Reads));
        std::printf("idle connected: %.3f%% of one core over %.0f s\n", 100 * driver.IdleCpuShare,
                    idleSeconds);
        std::printf("resident memory: idle connected %ld KiB, after the floods %ld KiB, ratio "
                    "%.2f; peak %ld KiB\n",
                    driver.IdleKiB, driver.AfterFloodKiB,
                    static_cast<double>(driver.AfterFloodKiB) / static_cast<double>(driver.IdleKiB),
                    PeakResidentKiB());
        ok = driver.Ok;
    }
    std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}
