// What the device's kind changes: the trials on a ttyACM device, found by
// its name or by where a link leads, and the one driver that needs input
// checking on before it counts errors, found in a sysfs tree laid out as
// the kernel does.

#include "SpeedTrials.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

TEST(SpeedTrials, NeverThroughTheBootloaderSpeedOnAcm) {
    const std::vector<int32_t> usb = TrialSpeeds(false);
    const std::vector<int32_t> acm = TrialSpeeds(true);
    EXPECT_EQ(usb.front(), 115200);
    EXPECT_EQ(usb.back(), 1200);
    EXPECT_EQ(std::count(acm.begin(), acm.end(), 1200), 0);
    EXPECT_EQ(acm.size(), usb.size() - 1);
}

TEST(SpeedTrials, DeviceKindsFromNamesLinksAndSysfs) {
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const fs::path dev = fs::path(dir.Path()) / "dev";
    const fs::path sys = fs::path(dir.Path()) / "sys";
    const fs::path drivers = sys / "bus/usb-serial/drivers";
    fs::create_directories(dev / "serial/by-id");
    for (const char* driver : {"cp210x", "ftdi_sio"})
        fs::create_directories(drivers / driver);
    const auto plug = [&](const char* tty, const char* driver) {
        std::ofstream(dev / tty) << "";
        const fs::path device = sys / "devices/usb1/1-1" / tty;
        fs::create_directories(device);
        fs::create_directories(sys / "class/tty" / tty);
        fs::create_directory_symlink(device, sys / "class/tty" / tty / "device");
        if (driver)
            fs::create_directory_symlink(drivers / driver, device / "driver");
    };
    plug("ttyUSB0", "cp210x");
    plug("ttyUSB1", "ftdi_sio");
    plug("ttyACM0", nullptr);
    fs::create_symlink(dev / "ttyUSB0", dev / "serial/by-id/usb-Silicon_Labs_CP2102-if00-port0");
    fs::create_symlink(dev / "ttyACM0", dev / "serial/by-id/usb-Arduino_Leonardo-if00");

    const struct {
        fs::path Path;
        bool Acm;
        bool CheckingNeeded;
    } cases[] = {
        {dev / "ttyUSB0", false, true},
        {dev / "serial/by-id/usb-Silicon_Labs_CP2102-if00-port0", false, true},
        {dev / "ttyUSB1", false, false},
        {dev / "ttyACM0", true, false},
        {dev / "serial/by-id/usb-Arduino_Leonardo-if00", true, false},
        {dev / "ttyUSB7", false, false}, // gone
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsAcmDevice(c.Path.string()), c.Acm) << c.Path;
        EXPECT_EQ(CountsErrorsOnlyWhenChecking(c.Path.string(), sys.string()), c.CheckingNeeded)
            << c.Path;
    }
}

} // namespace
