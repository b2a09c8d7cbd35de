#pragma once
// What a UART receiver running at one speed makes of 8N1 bytes sent at
// another: the simulated device's wrong-speed garbage, and the tests' captures.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TSampledByte {
    uint8_t Value;
    bool FramingError; // the stop bit was sampled low
    bool operator==(const TSampledByte&) const = default;
};

// `bytes` go out back to back at `sentAt` bit/s, the line idle (high)
// before and after; a receiver at `readAt` bit/s finds each start bit at a
// falling edge, checks it at its middle (a high there is a glitch, not a
// start), then samples 8 data bits and the stop bit at their middles.
// Either speed 0 or below: the line carries nothing.
std::vector<TSampledByte> ResampleUart(std::string_view bytes, double sentAt, double readAt);

// How a raw tty line hands them to the reader: with input parity checking
// (INPCK) a damaged byte becomes NUL, or is dropped when IGNPAR is set too;
// without it the byte arrives as sampled.
std::string DeliverSampled(const std::vector<TSampledByte>& sampled, bool checkInput,
                           bool ignoreDamaged);
