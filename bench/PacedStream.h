#pragma once
// A device streaming at a real adapter's pace: a line at 115200 bit/s 8N1,
// its bytes arriving in the 64-byte packets of a USB adapter; and the plain
// read() loop at that pace.

#include "PtyFlood.h"

#include <cstddef>
#include <thread>

// 115200 bit/s, ten bits a byte with start and stop bits.
inline constexpr double AdapterBytesPerSecond = 11520;
inline constexpr size_t AdapterPacket = 64;

// The bytes `seconds` of streaming send, in whole packets.
size_t PacedSize(double seconds);

// Writes the flood one packet at a time, each when the pace has reached it,
// until `size` bytes went into the master. A late writer catches up, so the
// average pace holds on a busy machine.
std::thread StartPacedWriter(int master, size_t size, TFlood kind);

// The reference: the plain loop reading `seconds` of the paced stream.
DrainResult ReadPacedWithPlainLoop(double seconds, TFlood kind);
