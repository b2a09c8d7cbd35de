#pragma once
// The real window of a benchmark and the application it runs in.

#include <memory>
#include <string>

class QApplication;
class TFormMain;

// Offscreen unless QT_QPA_PLATFORM names another platform, and quiet but
// for errors: the offscreen font engine warns about every script random
// bytes bring.
std::unique_ptr<QApplication> StartBenchApplication(int& argc, char** argv);

// The window lists only the ports in `directory` (where the benchmark links
// its pty): no adapter of the machine's takes part, and the connect
// settles at once.
void ListBenchPorts(TFormMain& window, const std::string& directory);
