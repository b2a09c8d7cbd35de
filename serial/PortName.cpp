/*
 * Parses port names into numbers with ASCII rules of its own, so the locale has no say.
 * PortNumberOfName matches a prefix and passes the rest to ReadInteger, whose empty result becomes
 * a fallback value instead of an error.
 */
#include "PortName.h"

#include <cstdint>

namespace {

// Only name is folded, so upperPrefix must be given in capitals.
bool StartsWithUpper(std::string_view name, std::string_view upperPrefix) {
    if (name.size() < upperPrefix.size())
        return false;
    for (size_t i = 0; i < upperPrefix.size(); ++i) {
        char c = name[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != upperPrefix[i])
            return false;
    }
    return true;
}

int DigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Above every base used here, so the one test digit >= base rejects both non-digits and digits
    // too big, such as 9 in octal.
    return 99;
}

} // namespace

std::optional<int32_t> ReadInteger(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && text[i + 1] == 'x') {
        base = 16;
        i += 2;
    } else if (i < text.size() && text[i] == '&') {
        base = 8;
        ++i;
    } else if (i < text.size() && text[i] == '%') {
        base = 2;
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = DigitValue(text[i]);
        if (digit >= base)
            return std::nullopt;
        value = value * base + digit;
        // One more than INT32_MAX passes here so that -2147483648 can be read; the positive
        // 2147483648 is refused once the sign is applied. Testing at each digit also keeps value
        // far from overflowing 64 bits.
        if (value > int64_t{INT32_MAX} + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

int32_t PortNumberOfName(std::string_view name) {
    int32_t number = -1;
    if (StartsWithUpper(name, "COM")) {
        const int32_t value = ReadInteger(name.substr(3)).value_or(0);
        // COM1 is port 0; wraps like any 32-bit subtraction.
        number = static_cast<int32_t>(static_cast<uint32_t>(value) - 1u);
    }
    if (StartsWithUpper(name, "/DEV/TTYS"))
        number = ReadInteger(name.substr(9)).value_or(-2);
    return number;
}
