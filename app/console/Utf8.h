#pragma once
// Reading UTF-8 one character at a time, the same way for splitting lines
// and for showing them.

#include <cstddef>
#include <string_view>

struct TUtf8Sequence {
    // Incomplete: the bytes run out before the sequence ends, and what is
    // there could still become a valid one.
    enum TKind { Valid, Invalid, Incomplete } Kind;
    size_t Length; // of a valid sequence; 1 otherwise
    char32_t CodePoint;
};

// The sequence at `s[i]`. Overlong forms, surrogates and values past
// U+10FFFF are invalid; an invalid byte stands alone.
TUtf8Sequence ReadUtf8(std::string_view s, size_t i);

inline bool IsUtf8Continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}
