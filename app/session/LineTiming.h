#pragma once
// How long bytes need on the line, for bounds on waits that depend on it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

// Time `bytes` need on a line at `speed` bit/s, counting the widest frame
// (start bit, 8 data bits, parity, 2 stop bits).
std::chrono::milliseconds LineTime(size_t bytes, int32_t speed);

// How long one send may wait for the device to take `bytes`: what they need
// at the speed plus a margin for USB latency and a busy peer.
int32_t SendBound(size_t bytes, int32_t speed);

// How long a disconnect waits for `unsent` bytes to leave before the close
// discards them; never longer than ten seconds.
std::chrono::milliseconds DrainBound(int32_t unsent, int32_t speed);

// "Sent <sent> of <total> bytes: <text> (<code>)".
std::string SendFailureReason(int32_t sent, size_t total, int32_t code, const std::string& text);
