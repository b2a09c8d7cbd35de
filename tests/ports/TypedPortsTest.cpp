// Typed ports in the device list: after the devices found, once each, kept
// across rebuilds, and no more than the limit.

#include "TypedPorts.h"

#include <gtest/gtest.h>

namespace {
using List = std::vector<std::string>;

TEST(TypedPorts, FollowTheDevicesFoundOnceEach) {
    List typed;
    AddTypedPort(typed, "rfc2217://rack:2001");
    AddTypedPort(typed, "/dev/ttyUSB0");
    AddTypedPort(typed, "rfc2217://rack:2001");
    EXPECT_EQ(typed, (List{"rfc2217://rack:2001", "/dev/ttyUSB0"}));
    // A typed device that is also found shows once, where it was found.
    EXPECT_EQ(WithTypedPorts({"/dev/ttyUSB0", "/dev/ttyS0"}, typed),
              (List{"/dev/ttyUSB0", "/dev/ttyS0", "rfc2217://rack:2001"}));
    // Unplugged, it stays in the list as typed.
    EXPECT_EQ(WithTypedPorts({"/dev/ttyS0"}, typed),
              (List{"/dev/ttyS0", "rfc2217://rack:2001", "/dev/ttyUSB0"}));
}

TEST(TypedPorts, TheOldestGivesWayAtTheLimit) {
    List typed;
    for (size_t i = 0; i <= TypedPortLimit; ++i)
        AddTypedPort(typed, "tcp://h:" + std::to_string(i + 1));
    ASSERT_EQ(typed.size(), TypedPortLimit);
    EXPECT_EQ(typed.front(), "tcp://h:2");
    EXPECT_EQ(typed.back(), "tcp://h:" + std::to_string(TypedPortLimit + 1));
}
} // namespace
