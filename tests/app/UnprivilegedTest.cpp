// What a user without access to the device sees. Runs as an ordinary user:
// started as root, the program gives up its privileges first, since root
// opens every device.

#include "Unit1.h"
#include "WindowHelpers.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace {

constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;

TEST(Unprivileged, PermissionDeniedSaysWhyAndNamesTheGroup) {
    if (geteuid() == 0)
        GTEST_SKIP() << "could not give up root";
    ResetConnectionVariables();
    TempDir dir;
    const std::string locked = dir.Path() + "ttyUSB5";
    std::ofstream(locked).put('x');
    struct stat status {};
    ASSERT_EQ(stat(locked.c_str(), &status), 0);
    const group* owningGroup = getgrgid(status.st_gid);
    ASSERT_NE(owningGroup, nullptr);
    const passwd* owner = getpwuid(status.st_uid);
    ASSERT_NE(owner, nullptr);

    TFormMain window;
    window.PortDirectory = dir.Path();
    window.ConnectSettleMs = 5;
    CaptureStdout([&] { window.UpdatePorts(); });
    // The owner's own bits deny us; the group's decide the hint.
    const struct {
        const char* name;
        mode_t mode;
        std::string hint;
    } cases[] = {
        {"group may use it", 0060, std::string("join the group \"") + owningGroup->gr_name + "\""},
        {"nobody may", 0, std::string("only \"") + owner->pw_name + "\" can open the device"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(chmod(locked.c_str(), c.mode), 0);
        window.ComboBoxSerialPorts->setCurrentText(QString::fromStdString(locked));
        window.ButtonConnect->click();

        EXPECT_EQ(window.StatusLine->text().toStdString(),
                  "DISCONNECTED   " + locked + " @ 115200");
        const std::string reason = window.StatusReason->text().toStdString();
        EXPECT_EQ(reason.rfind("Permission denied (13)", 0), 0u) << c.name << ": " << reason;
        EXPECT_NE(reason.find(c.hint), std::string::npos) << c.name << ": " << reason;
        EXPECT_EQ(window.ButtonConnect->text(), "Connect");
    }
    ResetConnectionVariables();
}

} // namespace

int main(int argc, char** argv) {
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(NoGroup) != 0 || setuid(Nobody) != 0))
        std::perror("giving up root");
    // Changing credentials makes the process undumpable, which would keep
    // the leak checker from inspecting it at exit.
    prctl(PR_SET_DUMPABLE, 1);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
