#include "Unit1.h"

#include <QApplication>

#include <csignal>

int main(int argc, char* argv[]) {
    // A closed pipe on standard output must not kill the monitor.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication application(argc, argv);
    QApplication::setApplicationName("VimbraSerialMonitor");
    QApplication::setApplicationDisplayName("VimbraSerialMonitor");
    TFormMain window;
    window.show();
    return QApplication::exec();
}
