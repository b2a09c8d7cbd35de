/*
 * Makes repeatable byte streams, pushes them through a pseudo-terminal and measures what reading
 * them costs. A flood's bytes depend only on kind and offset, so the writer thread, the checksum
 * and the file comparison regenerate the same stream piece by piece. The plain loop sets the slave
 * to raw mode, starts the writer on the master, and joins it once the last byte is read. Helpers
 * over thread clocks and /proc supply the CPU, switch and memory figures.
 */
#include "PtyFlood.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

BenchPty::BenchPty() {
    char name[256] = {};
    if (openpty(&Master, &Slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        std::exit(1);
    }
    Path = name;
}

BenchPty::~BenchPty() {
    CloseMaster();
    close(Slave);
}

// Setting Master to -1 makes a second call do nothing, so the destructor can follow an explicit
// unplug without closing a descriptor number that has since been reused.
void BenchPty::CloseMaster() {
    if (Master >= 0)
        close(Master);
    Master = -1;
}

namespace {
// A line just short of the console's wrap, of "ESC[m" only: each sequence
// starts where the line still has most of its length to go.
std::string AnsiLine() {
    std::string line;
    // Stops at 1364 sequences, 4092 bytes, because one more would make 4095; with CR LF the line
    // is 4094 bytes.
    while (line.size() + 3 <= 4093)
        line += "\x1b[m";
    return line + "\r\n";
}

// One period of each flood, made once; a fast writer keeps the measurement
// about the reader. The text periods hold whole lines.
const std::vector<char>& FloodPattern(TFlood kind) {
    // The first call builds all three, once even if several threads ask together. The array order
    // must follow TFlood, whose value is the index.
    static const std::array<std::vector<char>, 3> patterns = [] {
        const std::string_view line = FloodLine;
        const size_t period = line.size() * 18725; // about 1 MiB
        std::vector<char> textual(period), binary(period);
        // The xorshift state must start nonzero, or it would stay zero and give only NULs.
        uint32_t seed = 2463534242u;
        for (size_t i = 0; i < period; ++i) {
            textual[i] = line[i % line.size()];
            seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
            binary[i] = static_cast<char>(seed & 0xFF);
        }
        const std::string ansiLine = AnsiLine();
        std::vector<char> ansi;
        // Whole lines are added until the text period is reached: 257 of 4094 bytes give 1052158,
        // so this period is longer than the 1048600 of the others.
        while (ansi.size() < period)
            ansi.insert(ansi.end(), ansiLine.begin(), ansiLine.end());
        return std::array<std::vector<char>, 3>{textual, binary, ansi};
    }();
    return patterns[static_cast<size_t>(kind)];
}
} // namespace

const char* FloodName(TFlood kind) {
    switch (kind) {
    case TFlood::Text:
        return "text";
    case TFlood::Binary:
        return "binary";
    case TFlood::Ansi:
        return "ANSI";
    }
    return "";
}

void FillFlood(char* out, size_t offset, size_t length, TFlood kind) {
    const std::vector<char>& pattern = FloodPattern(kind);
    while (length > 0) {
        // Wraps at the period's end: for text at offset 1048590 and length 20, ten bytes come from
        // the end and ten from the start.
        const size_t at = offset % pattern.size();
        const size_t n = std::min(length, pattern.size() - at);
        std::memcpy(out, pattern.data() + at, n);
        out += n, offset += n, length -= n;
    }
}

// The cast keeps bytes above 127 from counting as negative where char is signed. The sum wraps on
// overflow and ignores order, so sums of pieces add up to that of the whole.
unsigned Checksum(const char* data, size_t size) {
    unsigned sum = 0;
    for (size_t i = 0; i < size; ++i)
        sum += static_cast<unsigned char>(data[i]);
    return sum;
}

unsigned FloodChecksum(size_t size, bool text) {
    std::vector<char> chunk(65536);
    unsigned sum = 0;
    for (size_t done = 0; done < size; done += chunk.size()) {
        const size_t n = std::min(chunk.size(), size - done);
        FillFlood(chunk.data(), done, n, text);
        sum += Checksum(chunk.data(), n);
    }
    return sum;
}

void WriteAll(int fd, const char* data, size_t size) {
    for (size_t sent = 0; sent < size;) {
        const ssize_t w = write(fd, data + sent, size - sent);
        if (w <= 0) {
            std::perror("writer");
            std::exit(1);
        }
        sent += static_cast<size_t>(w);
    }
}

std::thread StartFloodWriter(int master, size_t size, TFlood kind) {
    // Captured by value because the thread outlives this call. The master must stay open until the
    // join, and the slave must be drained, or the writer blocks once the pty is full.
    return std::thread([master, size, kind] {
        std::vector<char> chunk(65536);
        size_t done = 0;
        while (done < size) {
            const size_t n = std::min(chunk.size(), size - done);
            FillFlood(chunk.data(), done, n, kind);
            WriteAll(master, chunk.data(), n);
            done += n;
        }
    });
}

DrainResult ReadWithPlainLoop(size_t size, const WriterStart& startWriter) {
    BenchPty pty;
    const int fd = open(pty.Path.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    tcgetattr(fd, &t);
    // Raw mode must be set before the writer starts: default terminal settings would turn CR into
    // LF and act on control bytes, changing the count and the sum.
    cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &t);

    std::vector<char> buffer(65536);
    size_t total = 0;
    DrainResult result;
    const double cpuStart = ThreadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::thread writer = startWriter(pty.Master);
    while (total < size) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n <= 0) {
            std::perror("plain read");
            std::exit(1);
        }
        result.Sum += Checksum(buffer.data(), static_cast<size_t>(n));
        total += static_cast<size_t>(n);
    }
    result.Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.CpuSeconds = ThreadCpuSeconds() - cpuStart;
    writer.join();
    close(fd);
    return result;
}

DrainResult DrainWithPlainReads(size_t size, TFlood kind) {
    return ReadWithPlainLoop(size,
                             [=](int master) { return StartFloodWriter(master, size, kind); });
}

std::string CompareWithFlood(const std::string& path, size_t size, TFlood kind) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return "cannot open " + path;
    std::vector<char> expected(65536), found(65536);
    for (size_t done = 0; done < size; done += expected.size()) {
        const size_t n = std::min(expected.size(), size - done);
        FillFlood(expected.data(), done, n, kind);
        file.read(found.data(), static_cast<std::streamsize>(n));
        const size_t got = static_cast<size_t>(file.gcount());
        // With size 100000 and a file of 70000 bytes, the second piece wants 34464, gets 4464, and
        // 70000 is reported.
        if (got != n)
            return std::to_string(done + got) + " bytes, " + std::to_string(size) + " sent";
        if (std::memcmp(expected.data(), found.data(), n) != 0)
            return "differs within bytes " + std::to_string(done) + " to " +
                   std::to_string(done + n);
    }
    if (file.peek() != std::char_traits<char>::eof())
        return "more bytes than the " + std::to_string(size) + " sent";
    return {};
}

double ThreadCpuSeconds() {
    // The scheduler's own count, to the nanosecond: small shares of a core
    // are made of wake-ups shorter than a tick.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

ThreadTimes ProcessThreadTimes() {
    ThreadTimes times;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        const auto tid = static_cast<pid_t>(std::stol(entry.path().filename().string()));
        // The kernel's clock id for one thread of this process, as
        // pthread_getcpuclockid makes it: nanoseconds, unlike /proc's ticks.
        const auto clock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6);
        timespec now{};
        // A thread that ended after the listing has no clock any more and is left out.
        if (clock_gettime(clock, &now) == 0)
            times[tid] = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
    }
    return times;
}

// Only threads in both readings count: if thread 10 had 1.0 s before, and now 10 has 1.5 s and a
// new 12 has 3.0 s, the result is 0.5.
double CpuSince(const ThreadTimes& before) {
    double sum = 0;
    for (const auto& [tid, seconds] : ProcessThreadTimes())
        if (const auto then = before.find(tid); then != before.end())
            sum += seconds - then->second;
    return sum;
}

namespace {
// Compares whole words, so the voluntary key does not match the nonvoluntary line. Gives 0 when
// the file or key is missing; the unit is the line's own.
long StatusNumber(const char* path, const std::string& key) {
    std::ifstream status(path);
    std::string word;
    while (status >> word)
        if (word == key + ":") {
            long kib = 0;
            status >> kib;
            return kib;
        }
    return 0;
}
} // namespace

long ThreadSwitches() {
    return StatusNumber("/proc/thread-self/status", "voluntary_ctxt_switches") +
           StatusNumber("/proc/thread-self/status", "nonvoluntary_ctxt_switches");
}

long ResidentKiB() {
    return StatusNumber("/proc/self/status", "VmRSS");
}
long PeakResidentKiB() {
    return StatusNumber("/proc/self/status", "VmHWM");
}
