// What the status bar says about a failed connect.

#include "ConnectProblem.h"

#include <gtest/gtest.h>

#include <grp.h>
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

TEST(ConnectProblem, PermissionDeniedNamesTheDevicesGroup) {
    char path[] = "/tmp/vimbra-device-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // Hand the file to a group other than ours where we may (as root).
    const group* dialout = getgrnam("dialout");
    if (dialout && chown(path, static_cast<uid_t>(-1), dialout->gr_gid) != 0)
        dialout = nullptr;
    struct stat status {};
    ASSERT_EQ(stat(path, &status), 0);
    const std::string groupName = getgrgid(status.st_gid)->gr_name;

    const std::string reason = ConnectFailureReason(EACCES, "Permission denied", path);
    EXPECT_EQ(reason.rfind("Permission denied (13)", 0), 0u) << reason;
    EXPECT_NE(reason.find("\"" + groupName + "\""), std::string::npos) << reason;
    unlink(path);

    // A device that vanished still gets the plain hint.
    EXPECT_NE(ConnectFailureReason(EACCES, "Permission denied", path).find("access"),
              std::string::npos);
}

TEST(ConnectProblem, GoneDeviceErrors) {
    for (int code : {EIO, ENXIO, ENODEV})
        EXPECT_TRUE(MeansDeviceGone(code)) << code;
    for (int code : {0, EAGAIN, EINTR, 9997})
        EXPECT_FALSE(MeansDeviceGone(code)) << code;
}

} // namespace
