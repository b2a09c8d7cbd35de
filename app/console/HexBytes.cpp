/*
 * Writes each byte high half first, with a space before all but the first, so 16 bytes add 47
 * characters.
 */
#include "HexBytes.h"

void AppendHexBytes(std::string& out, std::string_view bytes) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    out.reserve(out.size() + 3 * bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            out += ' ';
        const auto b = static_cast<unsigned char>(bytes[i]);
        out += Digits[b >> 4];
        out += Digits[b & 0xF];
    }
}
