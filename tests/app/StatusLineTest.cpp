#include "ConnectionState.h"

#include <gtest/gtest.h>

namespace {

TEST(StatusLine, WordsAndSuffix) {
    EXPECT_EQ(StatusLineText(stDisconnected, "", 0), "DISCONNECTED");
    EXPECT_EQ(StatusLineText(stConnected, "/dev/ttyUSB0", 115200),
              "CONNECTED   /dev/ttyUSB0 @ 115200");
    EXPECT_EQ(StatusLineText(stDisconnecting, "/dev/ttyACM0", 300),
              "DISCONNECTING   /dev/ttyACM0 @ 300");
    EXPECT_EQ(StatusLineText(stDisconnected, "/dev/ttyS3", -1), "DISCONNECTED");
}

} // namespace
