// Line > Find speed on the real window, the simulated device running at a
// speed of its own on the pty's master: the search ends at the device's
// speed on the same open descriptor, stops with the old speed back, finds a
// silent device only by nudging, and knows a device that ignores the speed.

#include "BlockSerial.h"
#include "FakeDeviceOptions.h"
#include "FakeTraffic.h"
#include "FakeWire.h"
#include "FindSpeedMenu.h"
#include "KernelTermios2.h"
#include "LineMenu.h"
#include "PtyPair.h"
#include "RunningProgram.h"
#include "Scenario.h"
#include "Unit1.h"
#include "WindowHelpers.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The simulated device's own traffic and UART, played on the master in a
// thread; it notes a hang-up, which any close of the monitor's port gives.
class SimulatedDevice {
  public:
    // The descriptor is borrowed and never closed here. The thread starts in the body, when all
    // the members it uses have been built.
    SimulatedDevice(int masterFd, int speed, int intervalMs)
        : Master(masterFd), Wire(speed), Traffic(Options(intervalMs)) {
        Thread = std::thread([this] { Run(); });
    }
    // Stop has to be set before the join, or Run would never return. The master must still be open
    // at this point, as the thread uses it until it ends.
    ~SimulatedDevice() {
        Stop = true;
        Thread.join();
    }
    // The thread holds a pointer to this object, so a copy could not take it over.
    SimulatedDevice(const SimulatedDevice&) = delete;
    SimulatedDevice& operator=(const SimulatedDevice&) = delete;

    // Stays true once set, so a port closed and opened again between two checks still shows.
    bool SawHangUp() const { return HangUp; }
    // Counts the bytes as read from the master, before the wire model changes them.
    size_t BytesHeard() const { return Heard; }

  private:
    // Static, because it is called while the members are still being initialised.
    static TFakeDeviceOptions Options(int intervalMs) {
        TFakeDeviceOptions options;
        options.IntervalMs = intervalMs;
        return options;
    }
    // Device bytes gather in output, pass through Wire into onWire, and are written from there as
    // the master takes them. Received bytes go the other way through Wire, and the answers join
    // the same output.
    void Run() {
        std::string output, onWire;
        Traffic.Restart(TFakeTraffic::Clock::now());
        while (!Stop) {
            Traffic.Produce(TFakeTraffic::Clock::now(), output);
            // The next batch is converted only when the last one is fully written, which keeps the
            // bytes in order; until then new traffic waits in output.
            if (onWire.empty() && !output.empty()) {
                onWire = Wire.ToMonitor(Master, output);
                output.clear();
            }
            // POLLOUT is asked for only when something waits. A master that can nearly always take
            // bytes would otherwise end each poll at once and keep the thread spinning. POLLHUP is
            // reported without being asked for.
            pollfd p{Master, static_cast<short>(POLLIN | (onWire.empty() ? 0 : POLLOUT)), 0};
            // The five milliseconds bound how long an idle thread takes to notice Stop and to
            // produce its next traffic.
            if (poll(&p, 1, 5) <= 0)
                continue;
            if (p.revents & POLLHUP)
                HangUp = true;
            if (p.revents & POLLIN) {
                char buffer[4096];
                const ssize_t n = read(Master, buffer, sizeof buffer);
                // A failed read, as a master gives while no slave is open, is passed over and the
                // loop goes on.
                if (n > 0) {
                    Heard += static_cast<size_t>(n);
                    const std::string in =
                        Wire.FromMonitor(Master, std::string_view(buffer, static_cast<size_t>(n)));
                    Traffic.Answer(in.data(), in.size(), output);
                }
            }
            if (p.revents & POLLOUT) {
                // The write may take only a part: of 100 bytes with 60 taken, 40 stay for the next
                // round. On failure all of them stay.
                const ssize_t n = write(Master, onWire.data(), onWire.size());
                if (n > 0)
                    onWire.erase(0, static_cast<size_t>(n));
            }
        }
    }

    int Master;
    TFakeWire Wire;
    TFakeTraffic Traffic;
    // These three are shared between the device's thread and the test's thread, hence atomic.
    std::atomic<bool> Stop{false};
    std::atomic<bool> HangUp{false};
    std::atomic<size_t> Heard{0};
    std::thread Thread;
};

// Drops the mnemonic mark, so captions compare by what the user reads.
QString Plain(const QAction* item) {
    return item->text().remove('&');
}

// A test opens the window, queues its steps in a Scenario and hands them to RunConnected. The step
// that sees the connection calls StartDevice, which notes Port and Fd; ExpectNeverReopened later
// compares against them. The last step disconnects.
class FindSpeedTest : public ::testing::Test {
  protected:
    // Declared before the window and the device, so the pty and the directory outlive both.
    PtyPair Pty;
    TempDir Dir;
    std::unique_ptr<TFormMain> Window;
    std::unique_ptr<SimulatedDevice> Device;
    int Fd = -1;
    TBlockSerial* Port = nullptr;

    // The port and the connection state are globals, so each test clears them before and after
    // itself.
    void SetUp() override { ResetConnectionVariables(); }
    void TearDown() override {
        // The device goes first: its thread must be joined while the pty is still open. A test
        // that made no device resets an empty pointer.
        Device.reset();
        Window.reset();
        ResetConnectionVariables();
    }

    // The pty under an adapter's name, the window connected at 115200.
    void OpenWindow(const char* name) {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(Pty.Ok());
        const std::string path = Dir.Path() + name;
        // The window sees the pty under the link's name, so a test chooses between ttyUSB0 and
        // ttyACM0 here.
        ASSERT_EQ(symlink(Pty.SlavePath().c_str(), path.c_str()), 0);
        Window = std::make_unique<TFormMain>();
        // Must be set before UpdatePorts, so that the link is the port listed and selected.
        Window->PortDirectory = Dir.Path();
        Window->ConnectSettleMs = 5;
        Window->LineMenu->MenuItemReconnect->setChecked(false);
        CaptureStdout([&] { Window->UpdatePorts(); });
        ASSERT_EQ(Window->ComboBoxSerialPorts->currentText().toStdString(), path);
        Window->show();
        Window->activateWindow();
        // Qt matches a window's shortcuts only while it is active, and one test presses Escape.
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
        EXPECT_FALSE(Window->FindSpeed->MenuItemFindSpeed->isEnabled()) << "not connected yet";
        EXPECT_FALSE(Window->FindSpeed->MenuItemFindSpeedNudging->isEnabled());
    }

    // Once connected: the device starts, and the port's descriptor is noted.
    void StartDevice(int speed, int intervalMs) {
        // Needs an open connection: before it there is no port object to take the handle from.
        Port = SerialPort.get();
        Fd = SerialPort->Handle;
        // Drops the pair's own slave end, so any close of the port is seen.
        EXPECT_FALSE(Pty.SeesHangUp(0ms));
        // Created last, since from here on its thread reads the master and would compete with any
        // other reader.
        Device = std::make_unique<SimulatedDevice>(Pty.MasterFd(), speed, intervalMs);
    }

    // The outcome is checked straight after the connect click, so the steps run inside that click,
    // which returns when the connection ends. A scenario therefore has to finish by disconnecting.
    void RunConnected(Scenario& scenario, std::chrono::milliseconds limit = 60s) {
        // Runs when a step never comes true: it ends the connection, so the click returns and the
        // stuck step is reported instead of the test hanging.
        scenario.OnTimeout([this] {
            if (ConnectionState == stConnected)
                Window->ButtonConnect->click();
            else
                Window->SerialDisconnect();
        });
        scenario.Start(limit);
        Window->ButtonConnect->click();
        EXPECT_TRUE(scenario.Finished())
            << "stuck at: " << scenario.Stuck() << ", reason: " << Reason().toStdString();
    }

    // The same port object on the same open descriptor, and the device
    // never saw the port closed.
    void ExpectNeverReopened() {
        EXPECT_EQ(SerialPort.get(), Port);
        // Stops here on a null port, which the next line would dereference.
        ASSERT_TRUE(SerialPort);
        EXPECT_EQ(SerialPort->Handle, Fd);
        // fcntl gives -1 for a closed descriptor.
        EXPECT_NE(fcntl(Fd, F_GETFD), -1);
        // The same number is no proof by itself, as a close followed by an open may hand it out
        // again. The missing hang-up rules that out.
        EXPECT_FALSE(Device->SawHangUp());
    }
    // Where the line is, the speed list, the status line.
    void ExpectSpeed(uint32_t speed) {
        // Both ends of a pty share one set of line attributes, so the master shows what the window
        // set on the slave. The speed is read as a plain number, which also works for 74880.
        TKernelLineAttributes line;
        ASSERT_EQ(KernelGetAttributes2(Pty.MasterFd(), line), 0);
        EXPECT_EQ(line.Ospeed, speed);
        EXPECT_EQ(Window->ComboBoxSerialSpeed->currentText().toUInt(), speed);
        EXPECT_TRUE(Window->StatusLine->text().endsWith(" @ " + QString::number(speed)))
            << Window->StatusLine->text().toStdString();
    }
    void ExpectIdleItems() {
        EXPECT_EQ(Plain(Window->FindSpeed->MenuItemFindSpeed), "Find speed");
        EXPECT_EQ(Plain(Window->FindSpeed->MenuItemFindSpeedNudging), "Find speed, nudging");
        EXPECT_TRUE(Window->FindSpeed->MenuItemFindSpeed->isEnabled());
        EXPECT_TRUE(Window->FindSpeed->MenuItemFindSpeedNudging->isEnabled());
        // A search listens through a tap on received data; one left behind would go on getting
        // data after the search.
        EXPECT_TRUE(Window->ReceiveTaps.Empty()) << "no tap left on the read path";
    }
    QString Reason() const { return Window ? Window->StatusReason->text() : QString(); }
    // Also true before any search has begun, so a step waiting for it must come after one that
    // triggers a search.
    bool Ended() const { return !Window->FindSpeed->Searching(); }
    // Static, so it can be given to a step as a plain function.
    static bool Connected() { return ConnectionState == stConnected; }
};

class FindsTheDevicesSpeed : public FindSpeedTest, public ::testing::WithParamInterface<int> {};

TEST_P(FindsTheDevicesSpeed, OnTheSameOpenPort) {
    const int speed = GetParam();
    OpenWindow("ttyUSB0");
    Scenario s;
    s.Then("connected", Connected,
           [&] {
               StartDevice(speed, 20);
               // Only the speed changes: two stop bits stay.
               TLineSettings frame;
               // Two stop bits differ from the usual one, so a search that rewrote the whole frame
               // would show up in the CSTOPB check at the end.
               frame.StopBits = 2;
               ASSERT_TRUE(Window->ApplyLineSettings(frame));
               Window->FindSpeed->MenuItemFindSpeed->trigger();
               // The speed already in use is tried first, and the status line says so as soon as
               // trigger returns.
               EXPECT_EQ(Reason(), "Finding speed: 115200...");
               EXPECT_EQ(Plain(Window->FindSpeed->MenuItemFindSpeed), "Stop finding speed");
               EXPECT_FALSE(Window->FindSpeed->MenuItemFindSpeedNudging->isEnabled());
           })
        .Then(
            "ended", [&] { return Ended(); },
            [&] {
                EXPECT_EQ(Reason().toStdString(), "Speed found: " + std::to_string(speed));
                ExpectSpeed(static_cast<uint32_t>(speed));
                TKernelLineAttributes line;
                ASSERT_EQ(KernelGetAttributes2(Pty.MasterFd(), line), 0);
                EXPECT_NE(line.Cflag & CSTOPB, 0u);
                ExpectNeverReopened();
                ExpectIdleItems();
            })
        // The console went on all along and now reads.
        .Then(
            "readable",
            [&] {
                // The line feeds on both sides ask for a whole line, so a tick cut off or mixed
                // with garbage does not match.
                return Window->MemoConsoleMain->toPlainText().contains(
                    QRegularExpression("\ntick \\d+\n"));
            },
            [&] { Window->ButtonConnect->click(); });
    RunConnected(s);
}

// The speed becomes the test's name suffix, so a failure names it.
INSTANTIATE_TEST_SUITE_P(Speeds, FindsTheDevicesSpeed,
                         ::testing::Values(74880, 1500000, 9600, 460800),
                         [](const auto& info) { return std::to_string(info.param); });

TEST_F(FindSpeedTest, StoppingPutsTheOldSpeedBack) {
    const struct {
        const char* Name;
        std::function<void(TFormMain&)> Stop;
    } ways[] = {
        {"the menu item", [](TFormMain& w) { w.FindSpeed->MenuItemFindSpeed->trigger(); }},
        {"Escape", [](TFormMain& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
    };
    OpenWindow("ttyUSB0");
    Scenario s;
    s.Then("connected", Connected, [&] { StartDevice(74880, 20); });
    // This loop only queues steps; they run later, in RunConnected. They hold references into
    // ways, which lives until then. The second round starts on the same connection, from the speed
    // the first one put back.
    for (const auto& way : ways) {
        s.Then(std::string("started for ") + way.Name,
               [&] { Window->FindSpeed->MenuItemFindSpeed->trigger(); })
            .Then(
                std::string("trying 57600, to stop by ") + way.Name,
                [&] { return Reason() == "Finding speed: 57600..."; },
                [&] {
                    // By now the line has left 115200, so finding that speed again shows it was
                    // restored. All checks follow at once: stopping must be complete when the call
                    // returns.
                    way.Stop(*Window);
                    EXPECT_TRUE(Ended()) << way.Name;
                    EXPECT_EQ(Reason(), "") << way.Name;
                    ExpectSpeed(115200);
                    ExpectNeverReopened();
                    ExpectIdleItems();
                });
    }
    s.Then("done", [&] { Window->ButtonConnect->click(); });
    RunConnected(s);
}

TEST_F(FindSpeedTest, ASilentDeviceIsFoundOnlyByNudging) {
    OpenWindow("ttyUSB0");
    // Only answers come, so each trial ends at its bound: keep it short.
    Window->FindSpeed->Listen = 300ms;
    Scenario s;
    s.Then("connected", Connected,
           [&] {
               // An interval of 0 means no traffic of its own, so the device speaks only when it
               // hears something it can answer.
               StartDevice(74880, 0);
               Window->FindSpeed->MenuItemFindSpeed->trigger();
           })
        .Then(
            "listened only", [&] { return Ended(); },
            [&] {
                EXPECT_EQ(Reason(), "No speed gave readable text");
                ExpectSpeed(115200);
                // Checked before the second search, whose nudges would raise the count.
                EXPECT_EQ(Device->BytesHeard(), 0u) << "nothing is sent unless nudging";
                // The second search runs on the same open port, from the speed the first one put
                // back.
                Window->FindSpeed->MenuItemFindSpeedNudging->trigger();
                EXPECT_EQ(Plain(Window->FindSpeed->MenuItemFindSpeedNudging), "Stop finding speed");
            })
        .Then(
            "nudged", [&] { return Ended(); },
            [&] {
                EXPECT_EQ(Reason(), "Speed found: 74880");
                ExpectSpeed(74880);
                ExpectNeverReopened();
                EXPECT_GT(Device->BytesHeard(), 0u);
                Window->ButtonConnect->click();
            });
    RunConnected(s);
}

TEST_F(FindSpeedTest, ACdcDeviceThatIgnoresTheSpeedIsSaidSo) {
    OpenWindow("ttyACM0");
    Scenario s;
    s.Then("connected", Connected,
           [&] {
               // Speed 0 makes a device whose text reads the same at whatever speed the line has.
               StartDevice(0, 20);
               Window->FindSpeed->MenuItemFindSpeed->trigger();
           })
        .Then(
            "ended", [&] { return Ended(); },
            [&] {
                EXPECT_EQ(Reason(), "Speed found: any - this device ignores the speed");
                // With no speed better than another, the line stays where it was.
                ExpectSpeed(115200);
                ExpectNeverReopened();
                Window->ButtonConnect->click();
            });
    RunConnected(s);
}

TEST_F(FindSpeedTest, ADisconnectEndsTheSearchAndItsTap) {
    OpenWindow("ttyUSB0");
    Scenario s;
    s.Then("connected", Connected, [&] {
        StartDevice(74880, 20);
        Window->FindSpeed->MenuItemFindSpeed->trigger();
        // Shows that a tap was there, so finding none after the disconnect means something.
        EXPECT_FALSE(Window->ReceiveTaps.Empty());
        // Disconnects in the same step that started the search, so the search is still under way.
        Window->ButtonConnect->click();
    });
    RunConnected(s);
    EXPECT_EQ(ConnectionState, stDisconnected);
    EXPECT_TRUE(Ended());
    EXPECT_TRUE(Window->ReceiveTaps.Empty());
    EXPECT_FALSE(Window->FindSpeed->MenuItemFindSpeed->isEnabled());
    EXPECT_EQ(Plain(Window->FindSpeed->MenuItemFindSpeed), "Find speed");
}

// As a user tries it: the simulated device program at 74880, the monitor
// connected at 115200 showing garbage, Find speed ending at 74880 with
// readable lines.
TEST_F(FindSpeedTest, TheSimulatedDeviceProgramAt74880) {
    // The program brings its own pty and makes this link itself. The fixture's Pty and Device stay
    // unused, so the checks that rely on them cannot be used here.
    const std::string link = Dir.Path() + "ttyUSB9";
    RunningProgram device(FAKE_DEVICE_PATH,
                          {"--speed", "74880", "--interval", "100", "--link", link});
    // The link has to exist before UpdatePorts looks for ports.
    ASSERT_TRUE(device.WaitForOutput("device ready at")) << device.Output();
    Window = std::make_unique<TFormMain>();
    Window->PortDirectory = Dir.Path();
    Window->ConnectSettleMs = 5;
    CaptureStdout([&] { Window->UpdatePorts(); });
    ASSERT_EQ(Window->ComboBoxSerialPorts->currentText().toStdString(), link);
    Window->show();
    const auto pane = [&] { return Window->MemoConsoleMain->toPlainText(); };
    const QRegularExpression tick("\ntick \\d+\n");
    Scenario s;
    s.Then(
         "garbage", [&] { return Connected() && pane().size() > 20; },
         [&] {
             EXPECT_FALSE(pane().contains(tick)) << pane().toStdString();
             Window->FindSpeed->MenuItemFindSpeed->trigger();
         })
        .Then(
            "ended", [&] { return Ended(); },
            [&] {
                EXPECT_EQ(Reason(), "Speed found: 74880");
                EXPECT_EQ(Window->ComboBoxSerialSpeed->currentText(), "74880");
            })
        .Then(
            "readable", [&] { return pane().contains(tick); },
            [&] { Window->ButtonConnect->click(); });
    RunConnected(s);
}

} // namespace
