/*
 * Turns the send line's text into the bytes to send. In hex mode ParseHexBytes cuts the text into
 * groups at separators, checks each group whole and only then converts it; otherwise LineToSend
 * adds the line ending. The first bad group ends the parse, and Refused builds a fresh result, so
 * no bytes from earlier groups go out with it.
 */
#include "HexSend.h"

#include <cstddef>
#include <string_view>

namespace {

bool IsSeparator(char c) {
    return c == ' ' || c == '\t' || c == ',' || c == ';' || c == ':' || c == '\r' || c == '\n';
}

int DigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A long group is cut in the reason, so the status line stays readable.
std::string Quoted(std::string_view group) {
    // A group of 30 characters shows its first 24 and then dots.
    constexpr size_t Longest = 24;
    if (group.size() > Longest)
        return "\"" + std::string(group.substr(0, Longest)) + "...\"";
    return "\"" + std::string(group) + "\"";
}

THexBytes Refused(std::string reason) {
    return {false, {}, std::move(reason)};
}

} // namespace

THexBytes ParseHexBytes(const std::string& text) {
    // Text that is empty or holds only separators comes back Ok with no bytes.
    THexBytes result{true, {}, {}};
    size_t at = 0;
    while (at < text.size()) {
        if (IsSeparator(text[at])) {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < text.size() && !IsSeparator(text[end]))
            ++end;
        const std::string_view group(text.data() + at, end - at);
        std::string_view digits = group;
        // A bare "0x" is left empty by this and refused just below.
        if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
            digits.remove_prefix(2);
        if (digits.empty())
            return Refused("Not hex: " + Quoted(group));
        for (const char c : digits)
            if (DigitValue(c) < 0)
                return Refused("Not hex: " + Quoted(group));
        // Half a byte would be a guess: "4" may mean 04 or a lost digit.
        if (digits.size() % 2 != 0)
            return Refused("Not hex: " + Quoted(group) + " has an odd number of digits");
        // High digit first: "4F" gives 4 * 16 + 15 = 79. The even count checked above keeps i + 1
        // in range.
        for (size_t i = 0; i < digits.size(); i += 2)
            result.Bytes +=
                static_cast<char>(DigitValue(digits[i]) * 16 + DigitValue(digits[i + 1]));
        at = end;
    }
    return result;
}

THexBytes TypedBytes(const std::string& typed, TLineEnding ending, bool hex) {
    if (hex)
        return ParseHexBytes(typed);
    return {true, LineToSend(typed, ending), {}};
}
