#include "Unit1.h"

#include <QApplication>

#include <csignal>

int main(int argc, char* argv[]) {
    // A closed pipe on standard output must not kill the monitor.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication application(argc, argv);
    QApplication::setApplicationName("VimbraSerialMonitor");
    QApplication::setApplicationDisplayName("VimbraSerialMonitor");
    // The desktop matches the window to its installed entry and icon by this.
    QGuiApplication::setDesktopFileName(VIMBRA_APP_ID);
    TFormMain window;
    window.show();
    return QApplication::exec();
}
