#pragma once
// Shared pieces of the drain benchmarks: a pty, the data pushed through it,
// the writer that plays a device streaming without pause, and the plain
// read() loop every figure is compared with.

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <thread>

struct BenchPty {
    int Master = -1;
    int Slave = -1;
    std::string Path;
    BenchPty();
    ~BenchPty();
    BenchPty(const BenchPty&) = delete;
    BenchPty& operator=(const BenchPty&) = delete;
    // An unplugged adapter: the slave hangs up and its node goes away.
    void CloseMaster();
};

// The line text floods repeat.
inline constexpr std::string_view FloodLine =
    "The quick brown fox jumps over the lazy dog 0123456789\r\n";

// Text is CR LF terminated lines; binary is every byte value, CR, LF and
// NUL included; ANSI is long lines of nothing but escape sequences.
enum class TFlood { Text, Binary, Ansi };
inline TFlood FloodOf(bool text) {
    return text ? TFlood::Text : TFlood::Binary;
}
const char* FloodName(TFlood kind);

// The bytes at `offset` of a flood, made on the fly so the benchmark's own
// memory stays out of the figures.
void FillFlood(char* out, size_t offset, size_t length, TFlood kind);
inline void FillFlood(char* out, size_t offset, size_t length, bool text) {
    FillFlood(out, offset, length, FloodOf(text));
}
unsigned Checksum(const char* data, size_t size);
unsigned FloodChecksum(size_t size, bool text);

// Blocking writes until all of `data` went in; a failure ends the benchmark.
void WriteAll(int fd, const char* data, size_t size);

// Blocking 64 KiB writes until `size` bytes went into the master.
std::thread StartFloodWriter(int master, size_t size, TFlood kind);
inline std::thread StartFloodWriter(int master, size_t size, bool text) {
    return StartFloodWriter(master, size, FloodOf(text));
}

struct DrainResult {
    double Seconds = 0;
    double CpuSeconds = 0; // of the reading thread only
    unsigned Sum = 0;
};

// The reference: a blocking read() loop with a 64 KiB buffer on a raw pty,
// reading the `size` bytes the writer `startWriter` starts sends.
using WriterStart = std::function<std::thread(int master)>;
DrainResult ReadWithPlainLoop(size_t size, const WriterStart& startWriter);
DrainResult DrainWithPlainReads(size_t size, TFlood kind);

// Empty when the file at `path` holds exactly the first `size` bytes of a
// flood; else what differs.
std::string CompareWithFlood(const std::string& path, size_t size, TFlood kind);

// CPU time of the calling thread.
double ThreadCpuSeconds();
// CPU time of each thread of the process now; and what those threads took
// since: the window's own thread and its toolkit's, apart from threads the
// benchmark starts later.
using ThreadTimes = std::map<pid_t, double>;
ThreadTimes ProcessThreadTimes();
double CpuSince(const ThreadTimes& before);
// Times the calling thread was switched out, woken or preempted.
long ThreadSwitches();
// Resident and peak resident memory of the process, from /proc.
long ResidentKiB();
long PeakResidentKiB();
