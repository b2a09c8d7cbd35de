/*
 * Decodes one sequence per call: the lead byte fixes the length and the second byte's range, then
 * a loop checks each later byte and shifts its six bits in. The index must lie inside the text.
 */
#include "Utf8.h"

TUtf8Sequence ReadUtf8(std::string_view s, size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80)
        return {TUtf8Sequence::Valid, 1, b};
    // Length, the lead's bits, and the range of the second byte: the
    // narrow ranges rule out overlong forms, surrogates and values past
    // Unicode.
    size_t length = 0;
    char32_t cp = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2, cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3, cp = b & 0x0F;
        if (b == 0xE0)
            low = 0xA0;
        else if (b == 0xED)
            high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4, cp = b & 0x07;
        if (b == 0xF0)
            low = 0x90;
        else if (b == 0xF4)
            high = 0x8F;
    } else {
        return {TUtf8Sequence::Invalid, 1, 0};
    }
    for (size_t k = 1; k < length; ++k) {
        // Bytes are judged in order, so E0 80 is Invalid at once, while E2 82 at the end is
        // Incomplete.
        if (i + k >= s.size())
            return {TUtf8Sequence::Incomplete, 1, 0};
        const auto c = static_cast<unsigned char>(s[i + k]);
        if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF))
            return {TUtf8Sequence::Invalid, 1, 0};
        // For E2 82 AC: 0x2, then 0x82, then 0x20AC.
        cp = (cp << 6) | (c & 0x3F);
    }
    return {TUtf8Sequence::Valid, length, cp};
}
