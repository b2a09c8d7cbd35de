// What the status bar says about a failed connect.

#include "ConnectProblem.h"

#include "HeldDevice.h"
#include "PortHolder.h"
#include "PtyPair.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>

namespace {

TEST(ConnectProblem, ReasonCarriesTextAndCode) {
    EXPECT_EQ(ConnectFailureReason(2, "No such file or directory", "/dev/ttyUSB9"),
              "No such file or directory (2)");
    EXPECT_EQ(ConnectFailureReason(25, "Not a typewriter", "/dev/null"), "Not a typewriter (25)");
}

// A scratch file standing in for a device node, owned by root (we run as
// root in CI) and by the group "dialout" where it exists.
class ConnectProblemAccess : public ::testing::Test {
  protected:
    char Path[32] = "/tmp/vimbra-device-XXXXXX";
    std::string GroupName;
    void SetUp() override {
        const int fd = mkstemp(Path);
        ASSERT_GE(fd, 0);
        close(fd);
        if (const group* dialout = getgrnam("dialout"))
            (void)chown(Path, static_cast<uid_t>(-1), dialout->gr_gid);
        struct stat status {};
        ASSERT_EQ(stat(Path, &status), 0);
        GroupName = getgrgid(status.st_gid)->gr_name;
    }
    void TearDown() override { unlink(Path); }
};

TEST_F(ConnectProblemAccess, HintFollowsWhatTheGroupMayDo) {
    struct {
        const char* name;
        mode_t mode;
        bool namesGroup;
    } cases[] = {
        {"group may read and write", 0660, true},
        {"group may only read", 0640, false},
        {"owner alone", 0600, false},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(chmod(Path, c.mode), 0);
        const std::string reason = ConnectFailureReason(EACCES, "Permission denied", Path);
        EXPECT_EQ(reason.rfind("Permission denied (13) - ", 0), 0u) << c.name << ": " << reason;
        const std::string join = "join the group \"" + GroupName + "\"";
        const std::string owner = "only \"" + std::string(getpwuid(getuid())->pw_name) + "\"";
        EXPECT_EQ(reason.find(join) != std::string::npos, c.namesGroup) << c.name << ": " << reason;
        EXPECT_EQ(reason.find(owner) != std::string::npos, !c.namesGroup)
            << c.name << ": " << reason;
    }
    // A device that vanished still gets the plain hint.
    unlink(Path);
    EXPECT_NE(ConnectFailureReason(EACCES, "Permission denied", Path).find("you need access"),
              std::string::npos);
}

TEST(ConnectProblem, GoneDeviceErrors) {
    for (int code : {EIO, ENXIO, ENODEV})
        EXPECT_TRUE(MeansDeviceGone(code)) << code;
    for (int code : {0, EAGAIN, EINTR, 9997})
        EXPECT_FALSE(MeansDeviceGone(code)) << code;
}

// A device another program has locked: the reason names it, found by the
// device it has open, also when the monitor opened it under another path.
TEST(ConnectProblem, NamesTheProgramHoldingThePort) {
    PtyPair device;
    ASSERT_TRUE(device.Ok());
    ScratchDir dir;
    const std::string link = dir.Path() + "ttyUSB0";
    ASSERT_EQ(symlink(device.SlavePath().c_str(), link.c_str()), 0);
    const std::string owned = "Port owned by other process";

    // This process holds the pty too, and is never the one named.
    EXPECT_EQ(FindPortHolder(link), std::nullopt);
    EXPECT_EQ(ConnectFailureReason(9991, owned, link), owned + " (9991)");
    {
        HeldDevice other(device.SlavePath(), "gtkterm");
        ASSERT_TRUE(other.Ok());
        const std::string named =
            " - gtkterm (PID " + std::to_string(other.Pid()) + ") has it open";
        for (const std::string& path : {device.SlavePath(), link}) {
            const auto holder = FindPortHolder(path);
            ASSERT_TRUE(holder.has_value()) << path;
            EXPECT_EQ(holder->Pid, other.Pid());
            EXPECT_EQ(holder->Name, "gtkterm");
            EXPECT_EQ(ConnectFailureReason(9991, owned, path), owned + " (9991)" + named);
            EXPECT_EQ(ConnectFailureReason(EBUSY, "Device or resource busy", path),
                      "Device or resource busy (16)" + named);
        }
        // Other failures are not about a holder; where processes cannot be
        // seen nobody is named.
        EXPECT_EQ(ConnectFailureReason(EIO, "Input/output error", link), "Input/output error (5)");
        EXPECT_EQ(FindPortHolder(link, dir.Path() + "no-proc"), std::nullopt);
        EXPECT_EQ(FindPortHolder(dir.Path() + "ttyUSB9"), std::nullopt);
    }
    EXPECT_EQ(ConnectFailureReason(9991, owned, link), owned + " (9991)");
}

} // namespace
