// The window on the paths a real adapter takes that a steady connection
// never meets: unplugged behind a dialog, a speed chosen while it is away,
// the wait switched off, a hang-up while connecting, a send the device does
// not take, modem lines after an unplug, and devices that churn.

#include "AdapterWindow.h"
#include "BlockSerial.h"
#include "ConnectProblem.h"
#include "FakeAdapterTree.h"
#include "LineMenu.h"
#include "PtyPair.h"
#include "Scenario.h"
#include "Unit1.h"
#include "WindowHelpers.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

using namespace std::chrono_literals;

namespace {

class UnplugWindowTest : public AdapterWindow {
  protected:
    // Clicks Connect and serves events until the scenario is done and the
    // connection has ended; the click may return at once or at the end.
    void RunUntilEnded(Scenario& scenario, std::chrono::milliseconds limit = 10s) {
        scenario.OnTimeout([this] {
            CloseDialogs();
            if (Window->ButtonConnect->text() == "Disconnect")
                Window->ButtonConnect->click();
            else
                Window->SerialDisconnect();
        });
        scenario.Start(limit);
        Window->ButtonConnect->click();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return scenario.Finished() && ConnectionState == stDisconnected &&
                       Window->ButtonConnect->text() == "Connect";
            },
            static_cast<int>((limit + 5s).count())));
        EXPECT_TRUE(scenario.Finished()) << "stuck at: " << scenario.Stuck();
        CloseDialogs();
    }

    static QMessageBox* AboutBox() {
        return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    }
};

// Unplugged and plugged in again while About is open: taken back behind it.
TEST_F(UnplugWindowTest, AnAdapterReplugggedBehindADialogIsTakenBack) {
    PtyPair& first = Plug(BoardA);
    OpenWindow();
    PtyPair* back = nullptr;
    Scenario s;
    s.Then("connected", Connected,
           [&] { QTimer::singleShot(0, Window.get(), [&] { Window->MenuItemAbout->trigger(); }); })
        .Then(
            "about open", [] { return AboutBox() != nullptr; }, [&] { Unplug(BoardA, first); })
        .Then("unplug seen", After(300ms), [&] { back = &Plug(BoardAElsewhere); })
        .Then("connected again behind the dialog", Connected,
              [&] {
                  EXPECT_NE(AboutBox(), nullptr);
                  EXPECT_EQ(Status().toStdString(),
                            "CONNECTED   " + Tree.DevicePath("ttyUSB1") + " @ 115200");
                  ASSERT_TRUE(back->Write("after\n"));
              })
        .Then(
            "shown behind the dialog", [&] { return Pane().endsWith("after\n"); },
            [&] {
                AboutBox()->button(QMessageBox::Ok)->click();
                Window->ButtonConnect->click();
            });
    RunUntilEnded(s);
}

// The speed picked while the adapter was away is what the reconnect applies.
TEST_F(UnplugWindowTest, ASpeedChosenWhileWaitingAppliesOnReconnect) {
    PtyPair& first = Plug(BoardA);
    OpenWindow();
    PtyPair* back = nullptr;
    Scenario s;
    s.Then("connected", Connected, [&] { Unplug(BoardA, first); })
        .Then(
            "waiting", [&] { return Reason().toStdString() == WaitingForDeviceReason; },
            [&] {
                Window->ComboBoxSerialSpeed->setCurrentText("9600");
                emit Window->ComboBoxSerialSpeed->activated(
                    Window->ComboBoxSerialSpeed->currentIndex());
                back = &Plug(BoardAElsewhere);
            })
        .Then("connected again", Connected, [&] {
            termios line{};
            ASSERT_EQ(tcgetattr(back->MasterFd(), &line), 0);
            EXPECT_EQ(cfgetospeed(&line), B9600);
            EXPECT_TRUE(Status().endsWith(" @ 9600")) << Status().toStdString();
            EXPECT_EQ(Window->ComboBoxSerialSpeed->currentText(), "9600");
            Window->ButtonConnect->click();
        });
    RunUntilEnded(s);
}

// Unchecking "Reconnect automatically" ends the wait there and then.
TEST_F(UnplugWindowTest, SwitchingReconnectOffEndsTheWaitAtOnce) {
    PtyPair& device = Plug(BoardA);
    OpenWindow();
    Scenario s;
    s.Then("connected", Connected, [&] { Unplug(BoardA, device); })
        .Then(
            "waiting", [&] { return Reason().toStdString() == WaitingForDeviceReason; },
            [&] {
                Window->LineMenu->MenuItemReconnect->trigger();
                EXPECT_EQ(Window->ButtonConnect->text(), "Connect");
                EXPECT_EQ(ConnectionState, stDisconnected);
                EXPECT_EQ(Reason().toStdString(), DeviceDisconnectedReason);
            });
    RunUntilEnded(s);
}

TEST_F(UnplugWindowTest, ClosingTheWindowWhileWaitingEndsTheWait) {
    PtyPair& device = Plug(BoardA);
    OpenWindow();
    Scenario s;
    s.Then("connected", Connected, [&] { Unplug(BoardA, device); })
        .Then(
            "waiting", [&] { return Reason().toStdString() == WaitingForDeviceReason; },
            [&] {
                Window->close();
                EXPECT_EQ(ConnectionState, stDisconnected);
                EXPECT_EQ(Window->ButtonConnect->text(), "Connect");
            });
    RunUntilEnded(s);
    // Plugged in again after the close: nothing opens it.
    int opens = 0;
    Window->CreateSerialPort = [&opens] {
        ++opens;
        return std::make_unique<TBlockSerial>();
    };
    Plug(BoardAElsewhere);
    QTest::qWait(600);
    EXPECT_EQ(ConnectionState, stDisconnected);
    EXPECT_EQ(opens, 0);
}

// Hangs up while the connect settles, as a board that resets on the open.
class HangingUpPort : public TBlockSerial {
  public:
    explicit HangingUpPort(PtyPair& device) : Device(device) {}
    ~HangingUpPort() override {
        if (Board.joinable())
            Board.join();
    }
    void Connect(const std::string& name) override {
        TBlockSerial::Connect(name);
        Board = std::thread([this] {
            std::this_thread::sleep_for(50ms);
            Device.CloseMaster();
        });
    }

  private:
    PtyPair& Device;
    std::thread Board;
};

TEST_F(UnplugWindowTest, AHangUpWhileConnectingIsAFailedConnect) {
    PtyPair& device = Plug(BoardA);
    OpenWindow(nullptr, false);
    Window->ConnectSettleMs = 500;
    Window->CreateSerialPort = [&] { return std::make_unique<HangingUpPort>(device); };
    bool everConnected = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { everConnected |= Connected(); });
    watch.start(1);
    Scenario s;
    RunUntilEnded(s);
    watch.stop();
    EXPECT_FALSE(everConnected);
    EXPECT_EQ(Reason(), "I/O error (5)");
    EXPECT_TRUE(Status().startsWith("DISCONNECTED"));
}

// The refresh tick serves no events: a dialog opened from there would hold
// the console until it closed.
TEST_F(UnplugWindowTest, TheRefreshTickRunsNothingElse) {
    Plug(BoardA);
    OpenWindow();
    bool inTick = false, ranInTick = false;
    QTimer::singleShot(0, Window.get(), [&] { ranInTick = inTick; });
    inTick = true;
    Window->TimerRefreshReceivedDataTimer();
    inTick = false;
    QTest::qWait(20);
    EXPECT_FALSE(ranInTick);
}

// A device that stopped reading: the window goes on reading and showing
// while the send waits for it.
TEST_F(UnplugWindowTest, ASendTheDeviceDoesNotTakeLeavesTheWindowLive) {
    PtyPair& device = Plug(BoardA);
    OpenWindow(nullptr, false);
    const std::string line(30000, 'x'); // more than the pty holds
    Scenario s;
    s.Then("connected", Connected,
           [&] {
               Window->EditSerialSend->setText(QString::fromStdString(line));
               Window->ButtonSerialSend->click();
           })
        .Then("a moment later", After(200ms), [&] { ASSERT_TRUE(device.Write("during\n")); })
        .Then(
            "shown while the send waits", [&] { return Pane().contains("during"); },
            [&] {
                EXPECT_FALSE(Reason().startsWith("Sent ")) << "shown only after the send gave up";
            })
        .Then(
            "gave up", [&] { return Reason().startsWith("Sent "); },
            [&] { Window->ButtonConnect->click(); });
    RunUntilEnded(s, 20s);
}

// Fails its modem-line requests as an unplugged adapter does.
class UnpluggedLinesPort : public TBlockSerial {
  public:
    bool SetModemLines(uint32_t, bool) override {
        SetError(EIO);
        return false;
    }
};

TEST_F(UnplugWindowTest, ModemLinesAfterAnUnplugAreNotCalledMissing) {
    Plug(BoardA);
    OpenWindow(nullptr, false);
    Window->CreateSerialPort = [] { return std::make_unique<UnpluggedLinesPort>(); };
    Scenario s;
    s.Then("connected", Connected, [&] {
        Window->LineMenu->MenuItemDtr->trigger();
        EXPECT_NE(Reason(), "This device has no DTR and RTS lines to set");
        EXPECT_TRUE(Window->LineMenu->MenuItemDtr->isChecked());
        Window->ButtonConnect->click();
    });
    RunUntilEnded(s);
}

// Devices that come and go fast rebuild the list once the burst pauses, and
// the names are printed only when they changed.
TEST_F(UnplugWindowTest, DeviceChurnPrintsTheListOnlyWhenItChanged) {
    for (const char* tty : {"ttyUSB0", "ttyUSB1", "ttyUSB2", "ttyUSB3", "ttyUSB4"})
        Tree.AddDeviceFile(tty);
    OpenWindow();
    const std::string churn = Tree.DevicePath("ttyACM9");
    const std::string printed = CaptureStdout([&] {
        for (int i = 0; i < 50; ++i) {
            Tree.AddDeviceFile("ttyACM9");
            QTest::qWait(2);
            std::filesystem::remove(churn);
            QTest::qWait(2);
        }
        QTest::qWait(800);
        Tree.AddDeviceFile("ttyACM9");
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return PortEntries(*Window).contains(QString::fromStdString(churn)); }, 5000));
        QTest::qWait(400);
    });
    const auto lines = std::count(printed.begin(), printed.end(), '\n');
    EXPECT_LE(lines, 3 * 6) << printed;
    EXPECT_TRUE(printed.ends_with("ttyACM9\n")) << printed;
}

} // namespace
