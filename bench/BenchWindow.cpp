#include "BenchWindow.h"

#include "Unit1.h"

#include <cstdio>

void ListBenchPorts(TFormMain& window, const std::string& directory) {
    window.PortDirectory = directory;
    window.SysfsRoot = directory + "sys/";
    window.ConnectSettleMs = 5;
    std::fflush(stdout);
    window.UpdatePorts();
}
