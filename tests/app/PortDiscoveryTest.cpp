// The name matching and selection rules behind the port list.

#include "PortDiscovery.h"

#include <gtest/gtest.h>

namespace {

// A star stands for any run of characters, even an empty one; everything else must match exactly,
// case included, and the pattern has to cover the name from its first character to its last.
TEST(PortDiscovery, NameMatchesWholeNamesWithStar) {
    const struct {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"ttyUSB*", "ttyUSB0", true},  {"ttyUSB*", "ttyUSB", true},
        {"ttyUSB*", "ttyusb0", false}, {"ttyUSB*", "xttyUSB0", false},
        {"ttyUSB*", "ttyUS", false},   {"a*b*c", "aXbYc", true},
        {"a*b*c", "aXbY", false},      {"*", "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NameMatches(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

TEST(PortDiscovery, FindPortIndexIgnoresAsciiCaseOnly) {
    const std::vector<std::string> entries = {"/dev/ttyUSB0", "/dev/ttyACM0", "/dev/ttyS0"};
    EXPECT_EQ(FindPortIndex(entries, "/DEV/TTYacm0"), 1);
    EXPECT_EQ(FindPortIndex(entries, "/dev/ttyS0"), 2);
    // The beginning of an entry is not enough, though /dev/ttyS0 starts this way; -1 means not
    // found.
    EXPECT_EQ(FindPortIndex(entries, "/dev/ttyS"), -1);
    EXPECT_EQ(FindPortIndex(entries, ""), -1);
}

} // namespace
