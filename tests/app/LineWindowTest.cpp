// The window driving the line: an unplugged adapter awaited and taken back
// (and no other), the port list following devices by itself, line settings,
// line endings, send history, the modem lines on a device without them.

#include "AdapterWindow.h"
#include "BlockSerial.h"
#include "ConnectProblem.h"
#include "ConsoleCommands.h"
#include "FakeAdapterTree.h"
#include "KernelTermios2.h"
#include "LineMenu.h"
#include "LineSettingsDialog.h"
#include "ModemLinesView.h"
#include "PtyPair.h"
#include "Scenario.h"
#include "TtyLink.h"
#include "Unit1.h"
#include "WindowHelpers.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

using namespace std::chrono_literals;

namespace {

// Has the "ttyUSB0" name that the test's first board gives up, but its own serial number, B2. A
// window that matched on the device name alone would take it for the lost board.
const FakeAdapter BoardB{
    "ttyUSB0", "usb-FTDI_FT232R_USB_UART_B2-if00-port0", nullptr, "B2", "FT232R USB UART", "FTDI"};

// Tests queue their steps in a Scenario and hand it to RunConnected. The steps' lambdas capture
// the test's locals by reference, so those locals must outlive that call.
class LineWindowTest : public AdapterWindow {
  protected:
    // Presses Connect and returns when the connection has ended or 35 s have passed. The
    // scenario's last step has to end the connection, by the button or by unplugging, or the run
    // ends only through the timeout handler.
    void RunConnected(Scenario& scenario) {
        // The button reads "Disconnect" both while connected and while waiting for a device, so a
        // click ends either. With any other text a click could open a new connection, hence the
        // direct call.
        scenario.OnTimeout([this] {
            if (Window->ButtonConnect->text() == "Disconnect")
                Window->ButtonConnect->click();
            else
                Window->SerialDisconnect();
        });
        scenario.Start();
        Window->ButtonConnect->click();
        EXPECT_TRUE(WaitUntilEnded(*Window, 35s)) << "never ended";
        // Checked even when the wait above failed, so the report also names the step that never
        // came.
        EXPECT_TRUE(scenario.Finished()) << "stuck at: " << scenario.Stuck();
    }

    // The state is stDisconnected both while waiting and after a real end. The reason and the
    // button's text tell the two apart.
    bool Waiting() const {
        return ConnectionState == stDisconnected &&
               Reason().toStdString() == WaitingForDeviceReason &&
               Window->ButtonConnect->text() == "Disconnect";
    }
};

TEST_F(LineWindowTest, TheSameAdapterIsTakenBackAndNoOther) {
    PtyPair& first = Plug(BoardA);
    OpenWindow("ttyUSB0");
    // Two alike boards are told apart by their serial numbers.
    EXPECT_TRUE(Window->ComboBoxSerialPorts->currentText().contains("FT232R USB UART"));
    EXPECT_TRUE(Window->ComboBoxSerialPorts->currentText().contains("A1"));
    // Set in one step and used in a later one, so these live outside the lambdas.
    PtyPair* other = nullptr;
    PtyPair* back = nullptr;
    Scenario s;
    s.Then("connected", Connected, [&] { ASSERT_TRUE(first.Write("before\n")); })
        .Then(
            "shown", [&] { return Pane() == "before\n"; }, [&] { Unplug(BoardA, first); })
        .Then(
            "waiting", [&] { return Waiting(); },
            [&] {
                // While waiting, the status line keeps the path and speed of the lost device.
                EXPECT_EQ(Status().toStdString(),
                          "DISCONNECTED   " + Tree.DevicePath("ttyUSB0") + " @ 115200");
                other = &Plug(BoardB); // another board takes the old name
            })
        .Then("another board left alone", After(800ms),
              [&] {
                  // The old path has existed again for 800 ms by now, time enough for a wrong
                  // match to show.
                  EXPECT_TRUE(Waiting());
                  Unplug(BoardB, *other);
                  back = &Plug(BoardAElsewhere); // ours, under another number
              })
        .Then("connected again", Connected,
              [&] {
                  // The path follows the board to its new number, while the speed stays as it was
                  // before the unplugging.
                  EXPECT_EQ(Status().toStdString(),
                            "CONNECTED   " + Tree.DevicePath("ttyUSB1") + " @ 115200");
                  EXPECT_EQ(Window->ButtonConnect->text(), "Disconnect");
                  ASSERT_TRUE(back->Write("after\n"));
              })
        .Then(
            "receiving", [&] { return Pane().endsWith("after\n"); },
            [&] {
                // The whole text is compared: what was received before the loss stays, exactly one
                // notice is added, and the other board has left no trace between them.
                EXPECT_EQ(Pane().toStdString(), "before\n--- reconnected: " +
                                                    Tree.DevicePath("ttyUSB1") + " ---\nafter\n");
                Window->ButtonConnect->click();
            });
    RunConnected(s);
    EXPECT_EQ(ConnectionState, stDisconnected);
    EXPECT_EQ(Window->ButtonConnect->text(), "Connect");
}

// With reconnecting on, the unplugging leads to waiting and the click ends it with no reason
// shown. With it off, the unplugging itself ends the connection and the reason stays.
TEST_F(LineWindowTest, WaitingStopsWithTheButtonOrWhenSwitchedOff) {
    for (const bool reconnect : {true, false}) {
        PtyPair& device = Plug(BoardA);
        OpenWindow("ttyUSB0");
        Window->LineMenu->MenuItemReconnect->setChecked(reconnect);
        Scenario s;
        s.Then("connected", Connected, [&] { Unplug(BoardA, device); });
        // With reconnecting off no step follows the unplugging, so RunConnected returns in time
        // only if the window ends the connection by itself.
        if (reconnect)
            s.Then(
                "waiting", [&] { return Waiting(); }, [&] { Window->ButtonConnect->click(); });
        RunConnected(s);
        EXPECT_EQ(ConnectionState, stDisconnected);
        EXPECT_EQ(Window->ButtonConnect->text(), "Connect") << reconnect;
        EXPECT_EQ(Reason(), reconnect ? "" : "Device disconnected") << reconnect;
    }
}

TEST_F(LineWindowTest, PortListFollowsDevicesByItself) {
    Plug(BoardA);
    OpenWindow("ttyUSB0");
    const auto listed = [&](const char* tty) {
        // Compared by prefix, since an entry goes on after the path with the device's description.
        for (const QString& entry : PortEntries(*Window))
            if (entry.startsWith(QString::fromStdString(Tree.DevicePath(tty))))
                return true;
        return false;
    };
    const std::string selected = Window->ComboBoxSerialPorts->currentText().toStdString();
    CaptureStdout([&] {
        Plug(FakeAdapter{"ttyACM3", nullptr, nullptr, "C3", "Pico", nullptr});
        // Nothing presses Refresh here: qWaitFor only runs the event loop, for 5 s at most, until
        // the entry appears.
        EXPECT_TRUE(QTest::qWaitFor([&] { return listed("ttyACM3"); }, 5000));
        // Compared by text, not by index, because a new entry may shift the others.
        EXPECT_EQ(Window->ComboBoxSerialPorts->currentText().toStdString(), selected);
        Tree.Unplug(FakeAdapter{"ttyACM3"});
        EXPECT_TRUE(QTest::qWaitFor([&] { return !listed("ttyACM3"); }, 5000));
    });
    EXPECT_EQ(Window->ComboBoxSerialPorts->currentText().toStdString(), selected);
}

// The dialog filled in and accepted, or refused, from inside its own loop.
void FillLineSettings(TFormMain& window, const QString& speed, int bits, const char* parity,
                      int stop, const char* flow, QString* problem = nullptr) {
    // Queued before the trigger below, which returns only when the dialog closes; the timer then
    // fires inside the dialog's loop. That is also why the problem pointer, copied into the
    // lambda, is still valid there.
    QTimer::singleShot(0, &window, [=] {
        auto* dialog = qobject_cast<TLineSettingsDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        // An editable list takes text that is not among its items, which is how 250000 and "fast"
        // get in.
        dialog->Speed->setCurrentText(speed);
        dialog->DataBits->setCurrentText(QString::number(bits));
        dialog->Parity->setCurrentText(parity);
        dialog->StopBits->setCurrentText(QString::number(stop));
        dialog->Flow->setCurrentText(flow);
        dialog->accept();
        // A caller passing a string expects a refusal: accept() has left the dialog open with its
        // reason. Without reject() the trigger below would not return.
        if (problem) {
            *problem = dialog->Problem->text();
            dialog->reject();
        }
    });
    window.LineMenu->MenuItemLineSettings->trigger();
}

TEST_F(LineWindowTest, LineSettingsApplyAtOnceAndReadBack) {
    PtyPair& device = Plug(BoardA);
    OpenWindow("ttyUSB0");
    const struct {
        const char* name;
        const char* speed;
        int bits;
        const char* parity;
        int stop;
        const char* flow;
        bool parityOn;
        uint32_t cflagSet; // what must be on in the line's c_cflag
        // What must be off. The rows run one after another on the same open line, so this catches
        // bits left behind: 5N2 turns CSTOPB on and the next row, 8M1, needs it off.
        uint32_t cflagClear;
        // How the status line ends: the frame the line really runs at when
        // not 8N1. A pty keeps the stop bits but not the data bits or parity.
        const char* status;
    } cases[] = {
        {"921600 8N1", "921600", 8, "None", 1, "None", false, CS8, PARODD | CSTOPB | CRTSCTS,
         " @ 921600"},
        {"250000 typed", "250000", 8, "None", 1, "None", false, CS8, CSTOPB, " @ 250000"},
        {"7E1", "9600", 7, "Even", 1, "None", true, CS7, PARODD | CSTOPB | CMSPAR, " @ 9600"},
        {"5N2", "1200", 5, "None", 2, "None", false, CS5 | CSTOPB, PARODD, " @ 1200 8N2"},
        {"8M1", "19200", 8, "Mark", 1, "None", true, CS8 | PARODD | CMSPAR, CSTOPB, " @ 19200"},
        {"RTS/CTS", "115200", 8, "None", 1, "RTS/CTS", false, CS8 | CRTSCTS, CSTOPB,
         " @ 115200 RTS/CTS"},
    };
    Scenario s;
    s.Then("connected", Connected, [&] {
        for (const auto& c : cases) {
            FillLineSettings(*Window, c.speed, c.bits, c.parity, c.stop, c.flow);
            // The master end reports the settings of the slave the window has open. There is no
            // wait before reading, so they must be in force once the dialog closes.
            TKernelLineAttributes line;
            ASSERT_EQ(KernelGetAttributes2(device.MasterFd(), line), 0);
            EXPECT_EQ(line.Ospeed, QString(c.speed).toUInt()) << c.name;
            // Passes for 7E1 although a pty stays at 8 data bits: CS7 is 0x20 and CS8 is 0x30, so
            // masking with CS7 still gives 0x20.
            EXPECT_EQ(line.Cflag & c.cflagSet, c.cflagSet) << c.name;
            EXPECT_EQ(line.Cflag & c.cflagClear, 0u) << c.name;
            // A pty keeps no parity-enable bit of its own; the port's record does.
            auto* tty = dynamic_cast<TTtyLink*>(Window->Connection->Link());
            ASSERT_NE(tty, nullptr);
            EXPECT_EQ((tty->Serial().TermiosState().c_cflag & PARENB) != 0, c.parityOn) << c.name;
            EXPECT_EQ(Window->ComboBoxSerialSpeed->currentText(), c.speed) << c.name;
            EXPECT_TRUE(Status().endsWith(c.status)) << c.name << ": " << Status().toStdString();
        }
        // A typed speed takes its sorted place in the window's list.
        const int at = Window->ComboBoxSerialSpeed->findText("250000");
        // Position 0 would have no item before it to compare with. The list runs from fastest to
        // slowest.
        ASSERT_GT(at, 0);
        EXPECT_GT(Window->ComboBoxSerialSpeed->itemText(at - 1).toInt(), 250000);
        EXPECT_LT(Window->ComboBoxSerialSpeed->itemText(at + 1).toInt(), 250000);

        QString problem;
        FillLineSettings(*Window, "fast", 8, "None", 1, "None", &problem);
        EXPECT_FALSE(problem.isEmpty());
        // A refused entry changes nothing: the line still runs as the last row of the table set
        // it.
        EXPECT_TRUE(Status().endsWith(" @ 115200 RTS/CTS"));
        Window->ButtonConnect->click();
    });
    RunConnected(s);
}

// A speed typed into the dialog and taken with Enter is the speed applied:
// the list must not complete "1" to 1500000 nor "300" to 3000000.
TEST(LineSettingsDialog, ATypedSpeedIsTheSpeedApplied) {
    const struct {
        const char* typed;
        int32_t applied; // 0: refused
    } cases[] = {{"1", 1}, {"50", 50}, {"300", 300}, {"75", 75}, {"9600", 9600}, {"0", 0}};
    for (const auto& c : cases) {
        TLineSettingsDialog dialog(TLineSettings{});
        dialog.show();
        // Keys and focus need a window that is really on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QLineEdit* field = dialog.Speed->lineEdit();
        field->setFocus();
        field->selectAll();
        // Empties the field, then types key by key, because completion reacts to keystrokes and
        // setting the text in one go would not exercise it.
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, c.typed);
        QTest::keyClick(field, Qt::Key_Return);
        if (c.applied != 0) {
            EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.typed;
            EXPECT_EQ(dialog.Chosen().Speed, c.applied) << c.typed;
        } else {
            // A refusal keeps the dialog open for another try, so visibility is checked instead of
            // a result.
            EXPECT_TRUE(dialog.isVisible()) << c.typed;
            EXPECT_EQ(dialog.Problem->text(), "Speed must be above 0 bit/s") << c.typed;
        }
    }
}

TEST_F(LineWindowTest, LineEndingsHistoryAndModemLines) {
    PtyPair& device = Plug(BoardA);
    OpenWindow("ttyUSB0");
    const struct {
        const char* ending;
        std::string bytes;
    } endings[] = {{"CR LF", "AT\r\n"}, {"LF", "AT\n"}, {"CR", "AT\r"}, {"None", "AT"}};
    std::string got;
    const auto sent = [&](size_t size) {
        // The returned condition outlives this call, so it holds size by value. Each poll adds
        // what has arrived, as a line may come in pieces.
        return [&got, &device, size] {
            got += device.ReadUntilQuiet(0ms);
            // Not an exact match: surplus bytes end the wait and then fail the comparison in the
            // step, instead of stalling until the timeout.
            return got.size() >= size;
        };
    };
    Scenario s;
    s.Then("connected", Connected, [&] {
        // A pty has no modem lines: no indicators, and saying so once.
        EXPECT_FALSE(Window->ModemLines->isVisible());
        Window->LineMenu->MenuItemDtr->trigger();
        EXPECT_EQ(Reason(), "This device has no DTR and RTS lines to set");
        EXPECT_TRUE(Window->LineMenu->MenuItemDtr->isChecked());
        Window->LineMenu->MenuItemRts->trigger();
        EXPECT_EQ(Reason(), "This device has no DTR and RTS lines to set") << "said once";
        Window->LineMenu->MenuItemSendBreak->trigger();
        // Neither the refused line changes nor the break may end the connection.
        EXPECT_EQ(ConnectionState, stConnected);
    });
    // The loop sends in its next turn, after each step.
    for (const auto& e : endings) {
        // The steps run after this loop is over. Capturing e by reference works because it names
        // an element of the array, not a copy made for one turn.
        s.Then(std::string("choose ") + e.ending, [&] {
            // Drops the bytes of the previous ending, which would otherwise count towards this
            // one.
            got.clear();
            for (auto& [ending, item] : Window->LineMenu->MenuItemEndings)
                if (item->text() == e.ending)
                    item->trigger();
            Window->EditSerialSend->setText("AT");
            Window->ButtonSerialSend->click();
        });
        s.Then(std::string("sent with ") + e.ending, sent(e.bytes.size()), [&] {
            EXPECT_EQ(got, e.bytes) << e.ending;
            // A line went out: what the device could not do no longer applies.
            EXPECT_EQ(Reason(), "") << e.ending;
        });
    }
    s.Then("send ATI", [&] {
         // A failure that matters stays until something replaces it.
         Window->Commands->AskFileName = [](const QString&) { return "/proc/version/x.log"; };
         // /proc/version is a file, not a folder, so no log can be created beneath it, whatever
         // rights the test runs with.
         Window->Commands->MenuItemStartLog->trigger();
         EXPECT_TRUE(Reason().startsWith("Log not started: "));
         got.clear();
         Window->EditSerialSend->setText("ATI");
         Window->ButtonSerialSend->click();
     }).Then("ATI sent", sent(3), [&] {
        EXPECT_TRUE(Reason().startsWith("Log not started: "));
        // Up and Down walk the lines sent, the typed text kept.
        QTest::keyClicks(Window->EditSerialSend, "draft");
        QTest::keyClick(Window->EditSerialSend, Qt::Key_Up);
        EXPECT_EQ(Window->EditSerialSend->text(), "ATI");
        QTest::keyClick(Window->EditSerialSend, Qt::Key_Up);
        EXPECT_EQ(Window->EditSerialSend->text(), "AT") << "repeats in a row count once";
        QTest::keyClick(Window->EditSerialSend, Qt::Key_Up);
        // Already at the oldest line, so a further Up stays there.
        EXPECT_EQ(Window->EditSerialSend->text(), "AT");
        QTest::keyClick(Window->EditSerialSend, Qt::Key_Down);
        // Two steps lead from "AT" over "ATI" to the draft. The extra Up at the top was not
        // counted, or a third Down would be needed.
        QTest::keyClick(Window->EditSerialSend, Qt::Key_Down);
        EXPECT_EQ(Window->EditSerialSend->text(), "draft");
        Window->ButtonConnect->click();
    });
    RunConnected(s);
}

} // namespace
