// Bytes typed in hex: the forms people paste, and what is refused and why.

#include "HexSend.h"

#include "SeededRandom.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Checks ParseHexBytes with a table of accepted forms, a table of refusals with their exact
// reasons, and random bytes that are written as hex and parsed back.
TEST(HexSend, TakesTheWrittenForms) {
    const struct {
        const char* typed;
        // A std::string built with a length can hold NUL: "  00\tff  " must give the two bytes 00
        // and FF, and a C string would end before the first.
        std::string bytes;
    } rows[] = {
        {"41 54 0D 0A", "AT\r\n"},
        {"0x41,0x54", "AT"},
        {"41540d0a", "AT\r\n"},
        {"0X41, 0x54 ;0d:0A", "AT\r\n"},
        {"  00\tff  ", std::string("\0\xff", 2)},
        {"0x0000", std::string(2, '\0')},
        {"", ""},
        {" , ", ""},
    };
    for (const auto& row : rows) {
        const THexBytes got = ParseHexBytes(row.typed);
        EXPECT_TRUE(got.Ok) << row.typed << ": " << got.Reason;
        EXPECT_EQ(got.Bytes, row.bytes) << row.typed;
    }
}

TEST(HexSend, RefusesWithTheGroupAtFault) {
    const struct {
        const char* typed;
        // The reason quotes the bad group, not the whole input: "41 540" blames only "540". A long
        // group is cut after 24 characters, so the last row's 33-character group is quoted without
        // the "z" that spoils it.
        const char* reason;
    } rows[] = {
        {"41 4G", "Not hex: \"4G\""},
        {"AT", "Not hex: \"AT\""},
        {"0x", "Not hex: \"0x\""},
        {"0x0x41", "Not hex: \"0x0x41\""},
        {"41 -1", "Not hex: \"-1\""},
        {"4", "Not hex: \"4\" has an odd number of digits"},
        {"41 540", "Not hex: \"540\" has an odd number of digits"},
        {"0x1", "Not hex: \"0x1\" has an odd number of digits"},
        {"00112233445566778899aabbccddeeffz", "Not hex: \"00112233445566778899aabb...\""},
    };
    for (const auto& row : rows) {
        const THexBytes got = ParseHexBytes(row.typed);
        EXPECT_FALSE(got.Ok) << row.typed;
        EXPECT_EQ(got.Reason, row.reason) << row.typed;
        // Good groups before the bad one are dropped too: "41 4G" must not hand back "A".
        EXPECT_TRUE(got.Bytes.empty()) << row.typed;
    }
}

// Any bytes, written in any of the forms, read back as themselves.
TEST(HexSend, EveryByteStringRoundTrips) {
    TSeededRandom random(19);
    // The first form has no separator, so all bytes run together into one group; the others leave
    // a separator at the end, which must not count as an empty group.
    const char* const formats[] = {"%02x", "%02X ", "0x%02x,", "0X%02X; "};
    for (int round = 0; round < 500; ++round) {
        std::string bytes(random.Next(40), '\0');
        for (char& b : bytes)
            b = static_cast<char>(random.Next(256));
        const char* format = formats[random.Next(4)];
        std::string typed;
        for (const char b : bytes) {
            // The longest group, such as "0XFF; ", takes six characters and a NUL.
            char group[8];
            // Without the cast a negative char would be widened with its sign, and FF would print
            // as ffffffff where char is signed.
            std::snprintf(group, sizeof group, format, static_cast<unsigned char>(b));
            typed += group;
        }
        const THexBytes got = ParseHexBytes(typed);
        ASSERT_TRUE(got.Ok) << typed;
        ASSERT_EQ(got.Bytes, bytes) << typed;
    }
}

} // namespace
