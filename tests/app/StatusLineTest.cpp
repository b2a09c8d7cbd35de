/*
 * Checks the text StatusLineText builds: the state word, then port and speed, then whatever in the
 * line frame departs from 8N1 without flow control.
 */
#include "ConnectionState.h"

#include <gtest/gtest.h>

namespace {

TEST(StatusLine, WordsAndSuffix) {
    EXPECT_EQ(StatusLineText(stDisconnected, "", 0), "DISCONNECTED");
    EXPECT_EQ(StatusLineText(stConnected, "/dev/ttyUSB0", 115200),
              "CONNECTED   /dev/ttyUSB0 @ 115200");
    EXPECT_EQ(StatusLineText(stDisconnecting, "/dev/ttyACM0", 300),
              "DISCONNECTING   /dev/ttyACM0 @ 300");
    // A speed of -1 leaves the state word alone, even though a port is named.
    EXPECT_EQ(StatusLineText(stDisconnected, "/dev/ttyS3", -1), "DISCONNECTED");
}

TEST(StatusLine, NamesEveryFrameButTheUsualOne) {
    const auto frame = [](int32_t bits, TParity parity, int32_t stop, TFlowControl flow) {
        return TLineSettings{115200, bits, parity, stop, flow};
    };
    const struct {
        TLineSettings Frame;
        // Bits, parity letter and stop bits appear together once one of them is unusual, so even
        // parity alone gives 8E1. Flow control is judged separately: RTS/CTS on a usual frame
        // shows no 8N1 before it.
        const char* Suffix;
    } cases[] = {
        {frame(8, TParity::None, 1, TFlowControl::None), ""},
        {frame(7, TParity::Odd, 2, TFlowControl::None), " 7O2"},
        {frame(8, TParity::Even, 1, TFlowControl::None), " 8E1"},
        {frame(5, TParity::Mark, 1, TFlowControl::None), " 5M1"},
        {frame(8, TParity::Space, 2, TFlowControl::None), " 8S2"},
        {frame(8, TParity::None, 1, TFlowControl::RtsCts), " RTS/CTS"},
        {frame(7, TParity::Even, 1, TFlowControl::XonXoff), " 7E1 XON/XOFF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StatusLineText(stConnected, "/dev/ttyUSB0", 115200, c.Frame),
                  std::string("CONNECTED   /dev/ttyUSB0 @ 115200") + c.Suffix);
        // Before any connect there is no line to describe.
        EXPECT_EQ(StatusLineText(stDisconnected, "", 0, c.Frame), "DISCONNECTED");
    }
}

} // namespace
