#pragma once
// The driver's counts of damaged input (TIOCGICOUNT), and input parity
// checking, which some drivers need on before they count. Both work on an
// open descriptor and leave TBlockSerial's own record alone.

#include <cstdint>
#include <optional>

struct TLineErrorCounts {
    uint32_t Frame = 0;
    uint32_t Parity = 0;
    uint32_t Overrun = 0;
    uint32_t Break = 0;
};

// None where the driver keeps no counts (a pty answers ENOTTY) or the
// request failed.
std::optional<TLineErrorCounts> ReadLineErrorCounts(int Fd);

// Sets INPCK as asked, every other attribute and the exact speed as they
// are; returns whether it was on before, or none when the request failed.
std::optional<bool> SetInputParityCheck(int Fd, bool On);
