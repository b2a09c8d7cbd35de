#include "PacedStream.h"

#include <algorithm>
#include <chrono>
#include <vector>

size_t PacedSize(double seconds) {
    const auto lines = static_cast<size_t>(seconds * AdapterBytesPerSecond / FloodLine.size());
    return std::max<size_t>(lines, 1) * FloodLine.size();
}

std::thread StartPacedWriter(int master, size_t size) {
    return std::thread([master, size] {
        using Clock = std::chrono::steady_clock;
        std::vector<char> line(FloodLine.size());
        const auto start = Clock::now();
        for (size_t done = 0; done < size; done += line.size()) {
            std::this_thread::sleep_until(
                start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                            static_cast<double>(done) / AdapterBytesPerSecond)));
            FillFlood(line.data(), done, line.size(), true);
            WriteAll(master, line.data(), line.size());
        }
    });
}

DrainResult ReadPacedWithPlainLoop(double seconds) {
    const size_t size = PacedSize(seconds);
    return ReadWithPlainLoop(size, [size](int master) { return StartPacedWriter(master, size); });
}
