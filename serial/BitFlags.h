#pragma once
// Switching a group of bits in a flag word on or off.

#include <cstdint>

inline void SetBits(uint32_t& word, uint32_t bits, bool on) {
    if (on)
        word |= bits;
    else
        word &= ~bits;
}
