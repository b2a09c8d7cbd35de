#include "ConsoleText.h"

#include "Utf8.h"

namespace {
constexpr char16_t Replacement = 0xFFFD;

} // namespace

QString ConsoleDisplayText(std::string_view bytes) {
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            if (b == '\t' || (b >= 0x20 && b < 0x7F))
                out += QChar(b);
            else if (b == 0x7F)
                out += QChar(char16_t(0x2421));
            else
                out += QChar(char16_t(0x2400 + b));
            ++i;
            continue;
        }
        const TUtf8Sequence sequence = ReadUtf8(bytes, i);
        const char32_t cp = sequence.CodePoint;
        const size_t len = sequence.Length;
        if (sequence.Kind != TUtf8Sequence::Valid || cp == 0x2029) {
            out += QChar(Replacement);
            i += len;
            continue;
        }
        if (cp >= 0x10000) {
            out += QChar(QChar::highSurrogate(cp));
            out += QChar(QChar::lowSurrogate(cp));
        } else {
            out += QChar(char16_t(cp));
        }
        i += len;
    }
    return out;
}
