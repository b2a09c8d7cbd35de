/*
 * Prepares the application and the port list a window benchmark needs before its steps can run.
 */
#include "BenchWindow.h"

#include "Unit1.h"

#include <QApplication>

#include <cstdio>

std::unique_ptr<QApplication> StartBenchApplication(int& argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication picks its platform while it is constructed, so the variable must be set by now.
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtWarningMsg && type != QtInfoMsg && type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    return application;
}

void ListBenchPorts(TFormMain& window, const std::string& directory) {
    // The directory must end in a slash, because "sys/" is appended directly.
    window.PortDirectory = directory;
    window.SysfsRoot = directory + "sys/";
    window.ConnectSettleMs = 5;
    std::fflush(stdout);
    window.UpdatePorts();
}
