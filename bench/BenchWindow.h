#pragma once
// The real window of a benchmark, listing only the ports in `directory`
// (where the benchmark links its pty): no adapter of the machine's takes
// part, and the connect settles at once.

#include <string>

class TFormMain;

void ListBenchPorts(TFormMain& window, const std::string& directory);
