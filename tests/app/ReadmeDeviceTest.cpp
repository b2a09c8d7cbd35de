// The last step of trying the monitor as the README says: with the simulated
// device running under the path given in VIMBRA_README_DEVICE (it searches
// the real device folder, as the program does), the window lists it, opens
// it and shows a line from it. tools/check-readme-try.sh starts the device
// and runs this; CTest does not, since it needs that device.

#include "Scenario.h"
#include "Unit1.h"
#include "WindowHelpers.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(ReadmeDevice, IsListedOpenedAndSendsALine) {
    const char* device = std::getenv("VIMBRA_README_DEVICE");
    ASSERT_NE(device, nullptr) << "set VIMBRA_README_DEVICE to the device's path";
    const QString path = QString::fromLocal8Bit(device);
    ResetConnectionVariables();
    TFormMain window;
    ASSERT_EQ(window.PortDirectory, DeviceDirectory);
    std::string listed;
    listed = CaptureStdout([&] { window.UpdatePorts(); });
    const QString name = path.section('/', -1);
    EXPECT_TRUE(QString::fromLocal8Bit(listed).split('\n').contains(name)) << listed;
    const int index = PortEntries(window).indexOf(path);
    ASSERT_GE(index, 0) << PortEntries(window).join(", ").toStdString();
    window.ComboBoxSerialPorts->setCurrentIndex(index);
    window.show();

    Scenario s;
    QString status;
    s.Then(
         "connected", [] { return ConnectionState == stConnected; },
         [&] { status = window.StatusLine->text(); })
        .Then(
            "a line shown", [&] { return window.MemoConsoleMain->toPlainText().contains("tick "); },
            [&] { window.ButtonConnect->click(); })
        .OnTimeout([&] {
            if (ConnectionState == stConnected)
                window.ButtonConnect->click();
        });
    s.Start(std::chrono::seconds(30));
    window.ButtonConnect->click();
    // The click starts the connection; the event loop carries it to its end.
    EXPECT_TRUE(WaitUntilEnded(window, std::chrono::seconds(45))) << "never ended";
    EXPECT_TRUE(s.Finished()) << "stuck at: " << s.Stuck()
                              << "; reason: " << window.StatusReason->text().toStdString();
    EXPECT_EQ(status, "CONNECTED   " + path + " @ 115200");
    EXPECT_EQ(window.StatusLine->text(), "DISCONNECTED   " + path + " @ 115200");
    ResetConnectionVariables();
}

} // namespace
