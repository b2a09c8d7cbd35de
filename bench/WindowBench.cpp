// The real window (offscreen) connected to a pty, against a plain read()
// loop on a pty in the same run: idle connected; a stream of text lines at
// 115200 bit/s; floods of text, then binary, as fast as the pty takes them,
// first with the view options off, then with Hex, Timestamps and ANSI
// colours on and a log running (each log compared with its flood); memory;
// and idle again while waiting for the unplugged adapter to come back.
//
// Usage: bench_window [MiB=64] [idle seconds=60] [rounds=5] [paced seconds=60] [paced]
// With "paced" last, the floods are left out: idle, the paced streams and
// the unplug alone.
// Each drain figure is the median of its rounds; the plain loop reads a
// flood of the same kind right before and right after each of the window's,
// so drift in machine load hits both.

#include "BenchWindow.h"
#include "PtyFlood.h"
#include "Unit1.h"
#include "WindowDriver.h"
#include "WindowReport.h"

#include <QApplication>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    WindowRunSettings settings;
    settings.FloodBytes = mib * 1024 * 1024;
    settings.IdleSeconds = argc > 2 ? std::atof(argv[2]) : 60;
    settings.Rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    settings.PacedSeconds = argc > 4 ? std::atof(argv[4]) : 60;
    settings.Floods = argc <= 5;
    if (mib == 0 || settings.IdleSeconds <= 0 || settings.Rounds <= 0 ||
        settings.PacedSeconds <= 0 || (argc > 5 && std::string(argv[5]) != "paced")) {
        std::fprintf(stderr,
                     "usage: %s [MiB=64] [idle seconds=60] [rounds=5] [paced seconds=60] [paced]\n",
                     argv[0]);
        return 2;
    }
    const auto application = StartBenchApplication(argc, argv);

    char dirName[] = "/tmp/vimbra-bench-XXXXXX";
    settings.Directory = std::string(mkdtemp(dirName)) + "/";
    BenchPty pty;
    symlink(pty.Path.c_str(), (settings.Directory + "ttyUSB0").c_str());

    WindowFigures figures;
    {
        TFormMain window;
        ListBenchPorts(window, settings.Directory);
        window.show();
        figures = WindowDriver(window, pty, settings).Run();
    }
    PrintWindowReport(figures, settings);
    for (const std::string& problem : figures.Problems)
        std::fprintf(stderr, "%s\n", problem.c_str());
    std::filesystem::remove_all(settings.Directory);
    return figures.Problems.empty() ? 0 : 1;
}
