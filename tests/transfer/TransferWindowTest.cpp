// The real window sending a file by YMODEM to rb on the device and
// receiving one by ZMODEM from sz: the progress bar shows and goes, the
// console shows the end line and no protocol bytes; Send hex puts exactly
// the typed bytes on the line.

#include "ConnectedWindow.h"
#include "DeviceSide.h"
#include "ScratchDir.h"
#include "TransferCommands.h"

#include <QAction>
#include <QMenu>
#include <QProgressBar>
#include <QTimer>

namespace {

class TransferWindow : public ConnectedWindow {};

// The visible titles in menu order, without separators and without the ampersands that mark
// keyboard shortcuts.
QStringList Titles(const QList<QAction*>& actions) {
    QStringList titles;
    for (QAction* a : actions)
        if (!a->isSeparator())
            titles << a->text().remove('&');
    return titles;
}

TEST_F(TransferWindow, MenusHoldTheTransfersAndSendHexStartsOff) {
    const QStringList protocols{"XMODEM...", "YMODEM...", "ZMODEM..."};
    EXPECT_EQ(Titles(Window->Transfers->MenuItemSendFileWith->actions()), protocols);
    EXPECT_EQ(Titles(Window->Transfers->MenuItemReceiveFilesWith->actions()), protocols);
    EXPECT_TRUE(Window->LineMenu->MenuItemSendHex->isCheckable());
    EXPECT_FALSE(Window->LineMenu->MenuItemSendHex->isChecked());
    EXPECT_FALSE(Window->Transfers->TransferBar->isVisible());
    // Without a connection nothing is asked, and the reason says why.
    bool asked = false;
    // Stands in for the file dialog and notes whether it was called; the empty string it returns
    // would mean no file.
    Window->Transfers->AskFileToSend = [&](const QString&) {
        asked = true;
        return QString();
    };
    Window->Transfers->MenuItemSendFile->trigger();
    EXPECT_FALSE(asked);
    EXPECT_EQ(Window->StatusReason->text(), "Not connected");
}

TEST_F(TransferWindow, ProgressBarMovesAndGoesAndTheEndLineShows) {
    ScratchDir files;
    ScratchDir device;
    const std::string content = EveryByteValue(1024 * 1024);
    WriteFile(files.Path() + "firmware.bin", content);
    std::unique_ptr<DeviceProgram> rz;
    // The window runs its own event loop here instead of MonitorLine::Drive, so a timer has to
    // move the device program's bytes. It is declared after rz and therefore destroyed first, so
    // it cannot fire on a program that is gone.
    QTimer relay;
    QObject::connect(&relay, &QTimer::timeout, [&] {
        if (rz)
            rz->Relay();
    });
    relay.start(2);
    Window->Transfers->AskFileToSend = [&](const QString&) {
        return QString::fromStdString(files.Path() + "firmware.bin");
    };
    int valuesSeen = 0;
    int lastValue = -1;
    Scenario s;
    // Each step has a name, a condition that is waited for and an action run once it holds. The
    // lambdas capture local variables by reference, so RunConnected has to finish within this
    // function.
    s.Then("connected", Connected,
           [&] {
               for (QAction* item : Window->Transfers->MenuItemSendFileWith->actions())
                   if (item->text() == "&YMODEM...")
                       item->trigger();
               // Started after the sender, so its greeting is the transfer's too.
               rz = std::make_unique<DeviceProgram>(std::vector<std::string>{"rb"},
                                                    Device.MasterFd(), device.Path());
               EXPECT_TRUE(Window->Transfers->TransferBar->isVisible());
           })
        .Then(
            "progress moved then ended",
            [&] {
                // The condition also samples the bar each time it is evaluated, counting changes
                // of value while the bar is visible. Starting from -1, a bar that shows 0 and then
                // 40 counts two; one stuck at a single value counts one.
                const int value = Window->Transfers->TransferProgress->value();
                if (Window->Transfers->TransferBar->isVisible() && value != lastValue) {
                    lastValue = value;
                    ++valuesSeen;
                }
                return !Window->Transfers->Running();
            },
            [&] {
                EXPECT_FALSE(Window->Transfers->TransferBar->isVisible());
                EXPECT_GE(valuesSeen, 2) << "the bar never moved";
            })
        .Then(
            "end line shown",
            [&] { return Pane().contains("--- sent firmware.bin by YMODEM: 1,048,576 bytes ---"); },
            [&] {
                // No protocol bytes: only the end line is in the console.
                EXPECT_EQ(Pane().trimmed().toStdString(),
                          "--- sent firmware.bin by YMODEM: 1,048,576 bytes ---")
                    << Pane().toStdString();
                // WaitEnd relays by itself, so it does not depend on the timer, which cannot fire
                // while this action holds the event loop.
                EXPECT_EQ(rz->WaitEnd(), 0) << rz->Errors();
                EXPECT_TRUE(Window->StatusReason->text().isEmpty());
                EXPECT_TRUE(ReadFile(device.Path() + "firmware.bin") == content);
                // With rz gone the timer stops taking bytes off the master, which leaves those of
                // Send hex for Collected().
                rz.reset();
                // Send hex: exactly the bytes, no line ending; refused text stays.
                Window->LineMenu->MenuItemSendHex->trigger();
                // 41 is valid and 4G is not. The whole text must be refused: a 41 sent on its own
                // would show up in the exact comparison of the last step.
                Window->EditSerialSend->setText("41 4G");
                Window->ButtonSerialSend->click();
            })
        .Then(
            "hex refused", [&] { return Window->StatusReason->text() == "Not hex: \"4G\""; },
            [&] {
                EXPECT_EQ(Window->EditSerialSend->text(), "41 4G");
                // Mixes the accepted forms: 0x prefixes, commas, spaces and digits run together,
                // so 0d0a gives two bytes.
                Window->EditSerialSend->setText("0x41,0x54 0d0a 00 ff");
                Window->ButtonSerialSend->click();
            })
        .Then(
            "hex sent", [&] { return Collected().size() >= 6; },
            [&] {
                // The length is given because the text holds a zero byte, where a plain literal
                // would be cut short after four bytes.
                EXPECT_EQ(Collected(), std::string("AT\r\n\0\xff", 6));
                Window->ButtonConnect->click();
            });
    // Has to be set before RunConnected starts the scenario.
    scenarioLimit = 60s;
    RunConnected(s);
}

TEST_F(TransferWindow, AFileReceivedByZmodemLandsInTheChosenFolder) {
    ScratchDir folder;
    ScratchDir device;
    const std::string content = EveryByteValue(300 * 1024);
    WriteFile(device.Path() + "log.bin", content);
    std::unique_ptr<DeviceProgram> sz;
    QTimer relay;
    QObject::connect(&relay, &QTimer::timeout, [&] {
        if (sz)
            sz->Relay();
    });
    relay.start(2);
    // Answers in place of the folder dialog, so the test never waits for a user.
    Window->Transfers->AskFolder = [&](const QString&) {
        return QString::fromStdString(folder.Path());
    };
    bool barShown = false;
    Scenario s;
    s.Then("connected", Connected,
           [&] {
               for (QAction* item : Window->Transfers->MenuItemReceiveFilesWith->actions())
                   if (item->text() == "&ZMODEM...")
                       item->trigger();
               // Noted now, because the bar's state during the transfer can no longer be seen in
               // the next step.
               barShown = Window->Transfers->TransferBar->isVisible();
               // A line typed meanwhile waits: it would break the protocol.
               Window->EditSerialSend->setText("AT");
               Window->ButtonSerialSend->click();
               // Started after the receive, so the window is already listening when sz first
               // speaks. It runs in the device folder, where the bare name log.bin is found.
               sz = std::make_unique<DeviceProgram>(std::vector<std::string>{"sz", "log.bin"},
                                                    Device.MasterFd(), device.Path());
           })
        .Then(
            "received", [&] { return !Window->Transfers->Running(); },
            [&] {
                EXPECT_TRUE(barShown);
                // The text is still in the field, which shows that the click during the transfer
                // did not send it.
                EXPECT_EQ(Window->EditSerialSend->text(), "AT");
                // The whole pane is compared, so a stray protocol byte beside the end line would
                // fail the test; 300 * 1024 is 307,200.
                EXPECT_EQ(Pane().trimmed().toStdString(),
                          "--- received log.bin by ZMODEM: 307,200 bytes ---");
                EXPECT_TRUE(ReadFile(folder.Path() + "log.bin") == content);
                EXPECT_EQ(sz->WaitEnd(), 0) << sz->Errors();
                sz.reset();
                Window->ButtonConnect->click();
            });
    scenarioLimit = 60s;
    RunConnected(s);
}

} // namespace
