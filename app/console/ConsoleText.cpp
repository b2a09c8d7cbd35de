#include "ConsoleText.h"

#include "Utf8.h"

#include <QChar>

namespace {
constexpr char16_t Replacement = 0xFFFD;
constexpr char16_t PictureOfDel = 0x2421;
constexpr char16_t FirstControlPicture = 0x2400;

void AppendHex(QString& out, char32_t value, int digits) {
    static const char hex[] = "0123456789ABCDEF";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out += QChar(hex[(value >> shift) & 0xF]);
}

void AppendStandIn(QString& out, char32_t cp, TControlForm controls) {
    const bool control = cp < 0x20 || cp == 0x7F;
    if (control && controls == TControlForm::Pictures) {
        out += QChar(cp == 0x7F ? PictureOfDel : char16_t(FirstControlPicture + cp));
    } else if (control) {
        out += QChar('<');
        AppendHex(out, cp, 2);
        out += QChar('>');
    } else {
        out += QLatin1String("<U+");
        // At least four digits, more only when the value needs them: U+202E gives "<U+202E>",
        // U+E0001 five digits and U+10FFFF six.
        AppendHex(out, cp, cp > 0xFFFFF ? 6 : cp > 0xFFFF ? 5 : 4);
        out += QChar('>');
    }
}
} // namespace

bool NeedsStandIn(char32_t cp) {
    if (cp < 0x80)
        return (cp < 0x20 && cp != '\t') || cp == 0x7F;
    if (cp <= 0x9F)
        return true;
    switch (QChar::category(cp)) {
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return QChar::isNonCharacter(cp);
    }
}

QString StandIn(char32_t cp, TControlForm controls) {
    QString out;
    AppendStandIn(out, cp, controls);
    return out;
}

QString StandInCharacters(TControlForm controls) {
    // The characters of "<U+202E>" are needed in both forms, because only C0 controls and DEL have
    // pictures.
    QString all = QString(QChar(Replacement)) + "<>U+0123456789ABCDEF";
    if (controls == TControlForm::Pictures) {
        for (char16_t c = 0; c < 0x20; ++c)
            all += QChar(char16_t(FirstControlPicture + c));
        all += QChar(PictureOfDel);
    }
    return all;
}

QString ConsoleDisplayText(std::string_view bytes, TControlForm controls) {
    QString out;
    AppendDisplayText(out, bytes, controls);
    return out;
}

void AppendDisplayText(QString& out, std::string_view bytes, TControlForm controls) {
    // Growing a longer text by each line's size would copy it every time.
    if (out.isEmpty())
        out.reserve(static_cast<qsizetype>(bytes.size()));
    size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x20 && b < 0x7F) {
            out += QChar(b);
            ++i;
            continue;
        }
        const TUtf8Sequence sequence = ReadUtf8(bytes, i);
        // Moving on before the choice below means that each branch, the invalid one included, gets
        // past the bytes it has read.
        i += sequence.Length;
        const char32_t cp = sequence.CodePoint;
        if (sequence.Kind != TUtf8Sequence::Valid)
            out += QChar(Replacement);
        else if (NeedsStandIn(cp))
            AppendStandIn(out, cp, controls);
        else if (cp >= 0x10000) {
            // QString holds UTF-16, so a character beyond the BMP takes two units: U+1F600 becomes
            // D83D DE00.
            const QChar pair[] = {QChar(QChar::highSurrogate(cp)), QChar(QChar::lowSurrogate(cp))};
            out.append(pair, 2);
        } else
            out += QChar(char16_t(cp));
    }
}
