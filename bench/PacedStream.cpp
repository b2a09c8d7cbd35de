/*
 * Paces a flood by giving every packet a deadline worked out from its byte offset, for a
 * benchmark's own reader or for the plain-loop reference.
 */
#include "PacedStream.h"

#include <algorithm>
#include <chrono>
#include <vector>

size_t PacedSize(double seconds) {
    // One second gives 11520 / 64 = 180 packets. A started packet is dropped, but at least one is
    // sent.
    const auto packets = static_cast<size_t>(seconds * AdapterBytesPerSecond / AdapterPacket);
    return std::max<size_t>(packets, 1) * AdapterPacket;
}

std::thread StartPacedWriter(int master, size_t size, TFlood kind) {
    return std::thread([master, size, kind] {
        using Clock = std::chrono::steady_clock;
        std::vector<char> packet(AdapterPacket);
        const auto start = Clock::now();
        // Only whole packets are written, so a size from PacedSize is met exactly.
        for (size_t done = 0; done < size; done += packet.size()) {
            // The packet at offset 1152 is due after 100 ms.
            std::this_thread::sleep_until(
                start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                            static_cast<double>(done) / AdapterBytesPerSecond)));
            FillFlood(packet.data(), done, packet.size(), kind);
            WriteAll(master, packet.data(), packet.size());
        }
    });
}

DrainResult ReadPacedWithPlainLoop(double seconds, TFlood kind) {
    const size_t size = PacedSize(seconds);
    return ReadWithPlainLoop(size,
                             [size, kind](int master) { return StartPacedWriter(master, size, kind); });
}
