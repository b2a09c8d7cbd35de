#pragma once
// Bytes written in hex in the send line: "41 54 0D 0A", "0x41,0x54",
// "41540d0a". Each group is whitespace-, comma-, semicolon- or
// colon-separated, may start with 0x, and holds an even count of digits.

#include "LineEnding.h"

#include <string>

struct THexBytes {
    bool Ok = false;
    std::string Bytes;  // when Ok
    std::string Reason; // when not: what the status line says
};

THexBytes ParseHexBytes(const std::string& text);

// What goes out for the send line's text: the text with the line ending,
// or with Send hex on the bytes written and nothing added.
THexBytes TypedBytes(const std::string& typed, TLineEnding ending, bool hex);
