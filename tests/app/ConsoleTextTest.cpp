// Every received byte stays visible in the pane.

#include "ConsoleText.h"

#include <gtest/gtest.h>

namespace {

TEST(ConsoleText, ShowsEveryByte) {
    const struct {
        const char* name;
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
        {"lone continuation bytes",
         "a\x80\xbf"
         "b",
         u"a\ufffd\ufffdb"},
        {"truncated sequence, each byte", "\xe2\x82", u"\ufffd\ufffd"},
        {"overlong form", "\xc0\xaf", u"\ufffd\ufffd"},
        {"encoded surrogate", "\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},
        {"past unicode", "\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},
        {"invalid then valid", "\xff\xc3\xa9", u"\ufffd\u00e9"},
        {"paragraph separator would split the line",
         "a\xe2\x80\xa9"
         "b",
         u"a\ufffdb"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConsoleDisplayText(c.bytes), QString::fromStdU16String(c.shown)) << c.name;
}

} // namespace
