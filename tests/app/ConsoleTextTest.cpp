// Every received byte stays visible in the pane, in the order it came.

#include "ConsoleText.h"

#include <QList>

#include <gtest/gtest.h>

#include <string>

namespace {

// Built by hand: QString::fromStdU16String would drop a leading U+FEFF as a
// byte-order mark and judge that case wrongly.
QString Utf16(std::u16string_view text) {
    // The length is passed along with the pointer, so the copy takes exactly that many UTF-16
    // units and does not look for a terminator.
    return QString(reinterpret_cast<const QChar*>(text.data()),
                   static_cast<qsizetype>(text.size()));
}

// Encodes by plain bit shifts and checks nothing: a surrogate would come out as three bytes that
// are not valid UTF-8, so callers must leave out D800 to DFFF. Noncharacters such as U+FFFE are
// encoded like any other value.
std::string Utf8(char32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // U+00AD gives C2 AD: the upper bits, 2, go into the lead byte and the low six, 2D, into
        // the continuation byte.
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // U+200B gives E2 80 8B. The middle byte is 80 because bits 6 to 11 are all zero; it must
        // still be written.
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        // U+E0041 gives F3 A0 81 81, the lead byte holding what is left above bit 18.
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

TEST(ConsoleText, ShowsEveryByte) {
    // A C0 control is expected at U+2400 plus its value, so 1B becomes U+241B, while DEL has
    // U+2421. Invalid input gives one U+FFFD for each byte, not for each broken sequence: the two
    // bytes E2 82 give two.
    const struct {
        const char* name;
        // A literal converted without a length would end at its first NUL, hence the explicit 3 in
        // that case. The split literal keeps the letter b from being read as another digit of the
        // hex escape.
        std::string bytes;
        std::u16string shown;
    } cases[] = {
        {"plain ascii", "AT+OK", u"AT+OK"},
        {"tab stays a tab", "a\tb", u"a\tb"},
        {"nul does not hide what follows", std::string("a\0b", 3), u"a\u2400b"},
        {"c0 controls as pictures", "\x01\x1b\x1f", u"\u2401\u241b\u241f"},
        {"del", "\x7f", u"\u2421"},
        {"valid utf8", "gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80",
         u"gr\u00fc\u00df \u20ac \U0001F600"},
        {"no-break space and hebrew are text", "\xc2\xa0\xd7\x90", u"\u00a0\u05d0"},
        {"lone continuation bytes",
         "a\x80\xbf"
         "b",
         u"a\ufffd\ufffdb"},
        {"truncated sequence, each byte", "\xe2\x82", u"\ufffd\ufffd"},
        {"overlong form", "\xc0\xaf", u"\ufffd\ufffd"},
        {"encoded surrogate", "\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},
        {"past unicode", "\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},
        {"invalid then valid", "\xff\xc3\xa9", u"\ufffd\u00e9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConsoleDisplayText(c.bytes), Utf16(c.shown)) << c.name;
}

// Characters that would hide, reorder or break the line, per class.
TEST(ConsoleText, StandsInForWhatWouldHideOrReorder) {
    const struct {
        const char* name;
        char32_t cp;
        std::u16string shown;
    } cases[] = {
        {"c1 first", 0x80, u"<U+0080>"},
        {"c1 next line", 0x85, u"<U+0085>"},
        {"c1 last", 0x9F, u"<U+009F>"},
        {"soft hyphen", 0xAD, u"<U+00AD>"},
        {"arabic number sign", 0x600, u"<U+0600>"},
        {"zero width space", 0x200B, u"<U+200B>"},
        {"left-to-right mark", 0x200E, u"<U+200E>"},
        {"right-to-left mark", 0x200F, u"<U+200F>"},
        {"left-to-right embedding", 0x202A, u"<U+202A>"},
        {"right-to-left override", 0x202E, u"<U+202E>"},
        {"word joiner", 0x2060, u"<U+2060>"},
        {"left-to-right isolate", 0x2066, u"<U+2066>"},
        {"pop directional isolate", 0x2069, u"<U+2069>"},
        {"byte order mark", 0xFEFF, u"<U+FEFF>"},
        {"interlinear annotation", 0xFFF9, u"<U+FFF9>"},
        {"tag letter", 0xE0041, u"<U+E0041>"},
        {"line separator", 0x2028, u"<U+2028>"},
        {"paragraph separator", 0x2029, u"<U+2029>"},
        {"noncharacter fdd0", 0xFDD0, u"<U+FDD0>"},
        {"noncharacter fdd1", 0xFDD1, u"<U+FDD1>"},
        {"noncharacter fdef", 0xFDEF, u"<U+FDEF>"},
        {"noncharacter fffe", 0xFFFE, u"<U+FFFE>"},
        {"noncharacter ffff", 0xFFFF, u"<U+FFFF>"},
        {"noncharacter 1fffe", 0x1FFFE, u"<U+1FFFE>"},
        {"noncharacter 10ffff", 0x10FFFF, u"<U+10FFFF>"},
    };
    for (const auto& c : cases) {
        // At the start, where a byte-order mark would be dropped, and inside.
        EXPECT_EQ(ConsoleDisplayText(Utf8(c.cp) + "x"), Utf16(c.shown) + "x") << c.name;
        EXPECT_EQ(ConsoleDisplayText("x" + Utf8(c.cp)), "x" + Utf16(c.shown)) << c.name;
    }
    // An override no longer turns what follows around.
    EXPECT_EQ(ConsoleDisplayText(Utf8(0x202E) + "defgh 12345"), "<U+202E>defgh 12345");
}

// Length 6 is needed because the input starts with a NUL. The tab stays, and C2 85 is one C1
// character, so it keeps its <U+0085> form instead of becoming two hex bytes.
TEST(ConsoleText, ControlsAsHexWhereNoFontHasPictures) {
    EXPECT_EQ(ConsoleDisplayText(std::string("\0\x1b\x7f\t\xc2\x85", 6), TControlForm::Hex),
              "<00><1B><7F>\t<U+0085>");
}

// Whatever a device sends, nothing that hides, reorders or breaks a line
// reaches the pane: every Unicode scalar value, converted.
TEST(ConsoleText, NoCodePointReachesThePaneInvisibly) {
    std::string all;
    // Surrogates are skipped since they are not scalar values and have no valid UTF-8 form.
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp)
        if (cp < 0xD800 || cp > 0xDFFF)
            all += Utf8(cp);
    const QString shown = ConsoleDisplayText(all);
    // Counted rather than checked one by one, so a broken class of characters gives one failure
    // and not thousands.
    size_t bad = 0;
    // Going through UCS-4 joins surrogate pairs, so characters above U+FFFF are judged by their
    // own category.
    for (const char32_t cp : shown.toUcs4()) {
        const auto category = QChar::category(cp);
        // Tab is the one control let through; a line feed in the output would count as bad.
        if ((cp < 0x20 && cp != '\t') || (cp >= 0x7F && cp <= 0x9F) ||
            category == QChar::Other_Format || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph || QChar::isNonCharacter(cp) ||
            category == QChar::Other_Surrogate)
            ++bad;
    }
    EXPECT_EQ(bad, 0u);
}

} // namespace
