// What Enter and Send append, for each choice of the Line ending menu.

#include "LineEnding.h"

#include <gtest/gtest.h>

namespace {

// Checks that LineToSend puts exactly the chosen ending after the text, with one table row giving
// both caption and bytes for each ending, and that the menu's order and its default stay as they
// are.
struct EndingRow {
    TLineEnding Ending;
    const char* Caption;
    std::string Sent; // for the text "AT"
};

void PrintTo(const EndingRow& row, std::ostream* os) {
    *os << row.Caption;
}

class Endings : public testing::TestWithParam<EndingRow> {};

TEST_P(Endings, AppendTheirBytes) {
    const EndingRow& row = GetParam();
    EXPECT_STREQ(LineEndingCaption(row.Ending), row.Caption);
    EXPECT_EQ(LineToSend("AT", row.Ending), row.Sent);
    // Bytes that are not text must pass unchanged. Sent.substr(2) drops "AT" and leaves the
    // ending: "\r\n" for CR LF, and an empty string for None, since a start equal to the length is
    // allowed.
    EXPECT_EQ(LineToSend(std::string("\0\xff", 2), row.Ending),
              std::string("\0\xff", 2) + row.Sent.substr(2));
}

INSTANTIATE_TEST_SUITE_P(Menu, Endings,
                         testing::Values(EndingRow{TLineEnding::CrLf, "CR LF", "AT\r\n"},
                                         EndingRow{TLineEnding::Lf, "LF", "AT\n"},
                                         EndingRow{TLineEnding::Cr, "CR", "AT\r"},
                                         EndingRow{TLineEnding::None, "None", "AT"}),
                         [](const auto& info) { return std::to_string(info.index); });

TEST(LineEndingMenu, ListsCrLfFirstAndStartsWithIt) {
    std::vector<std::string> captions;
    for (TLineEnding ending : LineEndings)
        captions.emplace_back(LineEndingCaption(ending));
    EXPECT_EQ(captions, (std::vector<std::string>{"CR LF", "LF", "CR", "None"}));
    EXPECT_EQ(LineToSend("", DefaultLineEnding), "\r\n") << "the window's ending until now";
}

} // namespace
