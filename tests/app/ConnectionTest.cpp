// Connecting from the window to a pseudo-terminal that plays the device:
// the receive loop, sending, the console and the ways a connection ends.

#include "ConnectedWindow.h"
#include "ConsoleCommands.h"
#include "HeldDevice.h"
#include "ReceiveSession.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Each test builds a Scenario, a chain of named conditions with the action to run once each holds,
// and hands it to RunConnected, which clicks Connect and returns when the connection has ended.
// The steps run inside the receive loop, so a click on Disconnect in a step only asks for the end,
// and final states are checked after RunConnected. Bytes written to Device pass through the port
// and the connection into the console pane; typed lines go the other way and are gathered by
// Collected(). Tests that need a special port put a TBlockSerial subclass behind CreateSerialPort
// before connecting, and it reports through references to the test's own variables.
class ConnectionTest : public ConnectedWindow {};

// --- Connect and disconnect -------------------------------------------------

TEST_F(ConnectionTest, ConnectAndDisconnectFollowTheStatusLine) {
    // Planted before the connect, so that the checks for an empty pane and an empty input line
    // show a real clearing and do not pass by default.
    Window->MemoConsoleMain->setPlainText("old output");
    Window->EditSerialSend->setText("half typed");
    Scenario s;
    s.Then("connected", Connected,
           [&] {
               EXPECT_EQ(Status(), "CONNECTED" + Suffix());
               EXPECT_EQ(Window->ButtonConnect->text(), "Disconnect");
               EXPECT_EQ(Pane(), "");
               EXPECT_EQ(Window->EditSerialSend->text(), "");
               EXPECT_EQ(QApplication::focusWidget(), Window->EditSerialSend);
               EXPECT_TRUE(Window->TimerRefreshReceivedData->isActive());
               Write("hello\r\n");
           })
        .Then(
            "shown", [&] { return Pane() == "hello\n"; },
            [&] {
                // The step is still inside the receive loop here, so the window can only announce
                // the end: the button flips at once, while the status stays at DISCONNECTING until
                // the loop has unwound.
                Click(Window->ButtonConnect);
                EXPECT_EQ(Status(), "DISCONNECTING" + Suffix());
                EXPECT_EQ(Window->ButtonConnect->text(), "Connect");
            });
    RunConnected(s);

    EXPECT_EQ(Status(), "DISCONNECTED" + Suffix());
    EXPECT_EQ(Window->ButtonConnect->text(), "Connect");
    EXPECT_EQ(Pane(), "hello\n");
    EXPECT_EQ(Port(), nullptr);
    EXPECT_FALSE(Window->TimerRefreshReceivedData->isActive());
    // The master side sees a hang-up once no descriptor of the slave is open, so this shows that
    // the device was really closed and not merely that the window forgot its port.
    EXPECT_TRUE(Device.SeesHangUp());
    EXPECT_EQ(Collected(), ""); // nothing was echoed back to the device
}

TEST_F(ConnectionTest, DisconnectShowsTheBytesOfTheLastHalfSecond) {
    // The click has to fall between two refreshes: Pending() holds bytes already read but not yet
    // shown. "tail" has no line end either, so the disconnect must both flush it and show it as a
    // line of its own.
    Scenario s;
    s.Then("connected", Connected, [&] { Write("first\n"); })
        .Then(
            "first shown", [&] { return Pane() == "first\n"; }, [&] { Write("tail"); })
        .Then(
            "tail read", [&] { return Window->Connection->Pending() == "tail"; },
            [&] { Click(Window->ButtonConnect); });
    RunConnected(s);
    EXPECT_EQ(Pane(), "first\ntail\n");
}

TEST_F(ConnectionTest, ReconnectEmptiesThePane) {
    // The second round is the one that counts: "one\n" is still in the pane when it connects, and
    // has to be gone by the time its first step runs.
    for (const char* line : {"one\n", "two\n"}) {
        Scenario s;
        s.Then("connected", Connected,
               [&] {
                   EXPECT_EQ(Pane(), "");
                   Write(line);
               })
            .Then(
                "shown", [&] { return Pane() == line; }, [&] { Click(Window->ButtonConnect); });
        RunConnected(s);
        EXPECT_EQ(Pane(), line);
    }
}

TEST_F(ConnectionTest, FailedConnectSaysWhyAndStaysUsable) {
    Window->MemoConsoleMain->setPlainText("kept");
    const std::string plainFile = Dir.Path() + "ttyUSBlog";
    std::ofstream(plainFile) << "not a tty";
    const std::string vanished = Dir.Path() + "ttyUSB9";
    std::ofstream(vanished).put('x');
    // Both files must exist while the list is built, so that the window offers them; one of them
    // is removed only afterwards.
    CaptureStdout([&] { Window->UpdatePorts(); });
    const struct {
        std::string path;
        QString reason;
    } cases[] = {
        {vanished, "No such file or directory (2)"},
        {plainFile, "Not a typewriter (25)"},
    };
    unlink(vanished.c_str()); // listed, then gone before the connect
    for (const auto& c : cases) {
        Window->ComboBoxSerialPorts->setCurrentText(QString::fromStdString(c.path));
        Window->ComboBoxSerialSpeed->setCurrentText("9600");
        Window->ButtonConnect->click();
        EXPECT_EQ(Status().toStdString(), "DISCONNECTED   " + c.path + " @ 9600");
        // The two paths fail at different points: the missing one cannot be opened at all, while
        // the plain file opens and is then found not to be a terminal.
        EXPECT_EQ(Window->StatusReason->text(), c.reason);
        EXPECT_EQ(Window->ButtonConnect->text(), "Connect");
        EXPECT_EQ(ConnectionState, stDisconnected);
        EXPECT_EQ(Port(), nullptr);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        // A failed connect leaves the earlier output readable; only a connect that succeeds
        // empties the pane.
        EXPECT_EQ(Pane(), "kept");
        // The device tried is selected again after the rebuilt list.
        if (c.path == plainFile) {
            EXPECT_EQ(Window->ComboBoxSerialPorts->currentText().toStdString(), c.path);
        }
    }

    // The next successful connect clears the reason.
    Window->ComboBoxSerialPorts->setCurrentText(QString::fromStdString(DevicePath));
    Window->ComboBoxSerialSpeed->setCurrentText("115200");
    Scenario s;
    s.Then("connected", Connected, [&] {
        EXPECT_EQ(Window->StatusReason->text(), "");
        Click(Window->ButtonConnect);
    });
    RunConnected(s);
}

// --- Sending ----------------------------------------------------------------

TEST_F(ConnectionTest, TypedLinesGoOutWithCrLf) {
    std::thread reader;
    std::string last;
    Scenario s;
    s.Then("connected", Connected, [&] { Type("AT"); })
        .Then(
            "AT sent", [&] { return Collected().size() >= 4; },
            [&] {
                EXPECT_EQ(Collected(), "AT\r\n");
                EXPECT_EQ(Window->EditSerialSend->text(), "");
                EXPECT_EQ(QApplication::focusWidget(), Window->EditSerialSend);
                // Collected() keeps adding to this buffer. Emptying it makes the next step's size
                // condition count the bytes of the next line alone, here the two of a bare CR LF.
                FromMonitor.clear();
                Type("");
            })
        .Then(
            "empty line sent", [&] { return Collected().size() >= 2; },
            [&] {
                EXPECT_EQ(Collected(), "\r\n");
                FromMonitor.clear();
                QTest::keyClicks(Window->EditSerialSend, "ATI");
                // The focus is moved away first, since otherwise the check below would hold even
                // if Send did nothing about it.
                Window->ButtonConnect->setFocus();
                Click(Window->ButtonSerialSend);
                EXPECT_EQ(QApplication::focusWidget(), Window->EditSerialSend);
            })
        .Then(
            "Send sent", [&] { return Collected().size() >= 5; },
            [&] {
                EXPECT_EQ(Collected(), "ATI\r\n");
                FromMonitor.clear();
                // A pty reports no unsent bytes, so the close may discard
                // what the device has not read yet: read as it comes.
                reader = std::thread([&] { last = Device.ReadExactly(5); });
                // Asked for together with the Disconnect click: still written.
                Type("BYE");
                Click(Window->ButtonConnect);
            });
    RunConnected(s);
    // The join has to come before last is read, as the thread writes to it. A scenario that gave
    // up early never started the thread, hence the test for joinable.
    if (reader.joinable())
        reader.join();
    EXPECT_EQ(last, "BYE\r\n");
}

// A port whose line is slow: the kernel still holds bytes written to it.
class SlowLinePort : public TBlockSerial {
  public:
    // Kept by the test and not by the port, because the port is destroyed when the connection ends
    // and the counts are read after that.
    struct Record {
        int Unsent = 0; // what the kernel still holds; -1: never drains
        int Polls = 0;
        bool OpenWhileWaited = true;
    };
    explicit SlowLinePort(Record& record) : Seen(record) {}
    int32_t BytesUnsent() override {
        ++Seen.Polls;
        // Once false, this stays false: a single poll after the handle was closed is enough to
        // fail the test, whatever later polls find.
        Seen.OpenWhileWaited = Seen.OpenWhileWaited && Handle != -1;
        if (Seen.Unsent < 0)
            return 1;
        // Returns the count and then lowers it, so Unsent = 3 gives 3, 2, 1 and 0: the fourth poll
        // is the first to report an empty line.
        return Seen.Unsent > 0 ? Seen.Unsent-- : 0;
    }

  private:
    Record& Seen;
};

TEST_F(ConnectionTest, DisconnectLetsTheLastLineGoOutFirst) {
    // The first round drains after a few polls; the second never does, so the disconnect must stop
    // waiting by itself.
    for (const int unsent : {3, -1}) {
        SlowLinePort::Record record;
        record.Unsent = unsent;
        Window->CreateSerialPort = [&record] { return std::make_unique<SlowLinePort>(record); };
        FromMonitor.clear();
        Scenario s;
        s.Then("connected", Connected, [&] {
            Type("BYE");
            Click(Window->ButtonConnect);
        });
        const auto start = std::chrono::steady_clock::now();
        RunConnected(s);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "a stuck line must not hang";
        EXPECT_EQ(Device.ReadExactly(5), "BYE\r\n");
        EXPECT_TRUE(record.OpenWhileWaited);
        // The round that never drains has no fixed number of polls, as it ends by time and not by
        // count; only its duration is checked.
        if (unsent > 0) {
            EXPECT_EQ(record.Polls, unsent + 1) << "waits until the kernel holds nothing";
        }
    }
}

TEST_F(ConnectionTest, EnterOutsideAConnectionWritesNothingAndSaysSo) {
    // With no connection the text stays in the input line, so that the user does not have to type
    // it again.
    Type("AT");
    EXPECT_EQ(Window->EditSerialSend->text(), "AT");
    EXPECT_EQ(Window->StatusReason->text(), "Not connected");
    // Cleared so that the next check proves the button sets the message too, and does not just
    // find the one left by Enter.
    Window->StatusReason->clear();
    Click(Window->ButtonSerialSend);
    EXPECT_EQ(Window->StatusReason->text(), "Not connected");
    EXPECT_EQ(Window->EditSerialSend->text(), "AT");
    EXPECT_EQ(Collected(), "");
    // The next connect forgets the request and empties the line.
    Scenario s;
    s.Then("connected", Connected, [&] { EXPECT_EQ(Window->EditSerialSend->text(), ""); })
        .Then(
            "idle a while",
            [t = std::chrono::steady_clock::now()] {
                return std::chrono::steady_clock::now() - t > 200ms;
            },
            [&] { Click(Window->ButtonConnect); });
    RunConnected(s);
    // Had the earlier Enter been remembered as a request, the new connection would have sent
    // "AT\r\n" during the idle wait.
    EXPECT_EQ(Collected(), "");
}

// A device that stops taking data (a stopped peer, a CDC device that does
// not read): the send gives up after what the line needs, keeps the
// connection, and says how much went out.
TEST_F(ConnectionTest, SendToADeviceThatStopsReadingGivesUp) {
    // The window appends CR LF, which makes 30002 bytes in all, the total that the message has to
    // give.
    const std::string line(30000, 'x'); // more than the pty holds
    Scenario s;
    std::chrono::steady_clock::time_point sentAt;
    s.Then("connected", Connected,
           [&] {
               Window->EditSerialSend->setText(QString::fromStdString(line));
               sentAt = std::chrono::steady_clock::now();
               Click(Window->ButtonSerialSend);
           })
        .Then(
            "gave up", [&] { return Window->StatusReason->text().startsWith("Sent "); },
            [&] {
                // At 115200 baud and ten bits to a byte, 30002 bytes take about 2.6 seconds, so
                // the limit leaves ample room for the time allowed and still catches a send that
                // hangs.
                EXPECT_LT(std::chrono::steady_clock::now() - sentAt, 15s);
                const QString reason = Window->StatusReason->text();
                // How many bytes went out depends on what the pty could take, so the text is
                // compared from " of " onwards only.
                EXPECT_TRUE(reason.endsWith(" of 30002 bytes: Timeout during operation (9997)"))
                    << reason.toStdString();
                EXPECT_TRUE(Connected());
                // The two directions are independent: the device has stopped reading, but what it
                // sends must still reach the pane after the send was given up.
                Write("still here\n");
            })
        .Then(
            "still receiving", [&] { return Pane().endsWith("still here\n"); },
            [&] { Click(Window->ButtonConnect); });
    RunConnected(s);
}

// Refuses one speed, as a driver may.
class PickyPort : public TBlockSerial {
  public:
    void Configure(int32_t baud, int32_t bits, char parity, int32_t stop, bool soft,
                   bool hard) override {
        // Returns before the line is touched, so the speed set earlier stays in force and only the
        // error tells the window about the refusal.
        if (baud == 600) {
            SetError(EINVAL);
            return;
        }
        TBlockSerial::Configure(baud, bits, parity, stop, soft, hard);
    }
};

TEST_F(ConnectionTest, SpeedChosenWhileConnectedAppliesAtOnce) {
    Window->CreateSerialPort = [] { return std::make_unique<PickyPort>(); };
    // Both ends of a pty share one set of terminal settings, so the speed the window set on the
    // slave can be read back through the master.
    const auto lineSpeed = [&] {
        termios t{};
        tcgetattr(Device.MasterFd(), &t);
        return cfgetospeed(&t);
    };
    const auto choose = [&](const QString& speed) {
        Window->ComboBoxSerialSpeed->setCurrentText(speed);
        // Qt emits activated only for a choice made by the user, not for setCurrentText, so the
        // signal is sent by hand to stand for the click.
        emit Window->ComboBoxSerialSpeed->activated(Window->ComboBoxSerialSpeed->currentIndex());
    };
    Scenario s;
    s.Then("connected", Connected, [&] {
        choose("9600");
        EXPECT_EQ(lineSpeed(), B9600);
        EXPECT_EQ(Status(), "CONNECTED   " + QString::fromStdString(DevicePath) + " @ 9600");
        choose("600");
        // After a refusal the line, the list and the status must agree again on the speed that
        // really applies, 9600, with the refused one named only in the reason.
        EXPECT_EQ(lineSpeed(), B9600);
        EXPECT_EQ(Window->ComboBoxSerialSpeed->currentText(), "9600");
        EXPECT_EQ(Window->StatusReason->text(), "Speed 600 refused: Invalid argument (22)");
        EXPECT_TRUE(Status().endsWith("@ 9600"));
        Click(Window->ButtonConnect);
    });
    RunConnected(s);
}

TEST_F(ConnectionTest, AssistiveTechnologyHearsTheConnectedState) {
    Scenario s;
    s.Then("connected", Connected, [&] {
        // Checked while connected because two of these names change with the state: the button's
        // is now Disconnect, and the status line's is its whole text.
        ExpectAccessible(*Window, {{Window->ButtonConnect, "Disconnect", std::nullopt},
                                   {Window->StatusLine, "CONNECTED" + Suffix(), std::nullopt},
                                   {Window->MemoConsoleMain, "Console", std::nullopt},
                                   {Window->EditSerialSend, "Send line", ""}});
        Click(Window->ButtonConnect);
    });
    RunConnected(s);
}

// --- The console ------------------------------------------------------------

TEST_F(ConnectionTest, ConsoleJoinsAcrossTicksAndShowsEveryByte) {
    Scenario s;
    // An unfinished line is shown at once and continued later: "abc" gives "abc\n", then "def\r"
    // turns that same line into "abcdef\n". The LF that opens the next write belongs to the CR
    // before it, so no empty line appears between "abcdef" and "ghi".
    s.Then("connected", Connected, [&] { Write("abc"); })
        .Then(
            "abc", [&] { return Pane() == "abc\n"; }, [&] { Write("def\r"); })
        .Then(
            "def", [&] { return Pane() == "abcdef\n"; }, [&] { Write("\nghi\r\n"); })
        .Then(
            "split CR LF", [&] { return Pane() == "abcdef\nghi\n"; },
            [&] { Write(std::string("n\0ul \xff\xfe ok\t\x1b[0m\n", 16)); })
        .Then(
            "controls visible",
            [&] {
                // NUL and ESC appear as their control pictures, each byte that is not valid UTF-8
                // as one replacement character, and the tab stays a tab. The 16 bytes were written
                // with an explicit length because the NUL would otherwise end the string.
                return Pane().endsWith(
                    QString::fromUtf16(u"n\u2400ul \ufffd\ufffd ok\t\u241b[0m\n"));
            },
            [&] { Click(Window->ButtonConnect); });
    RunConnected(s);
}

TEST_F(ConnectionTest, ConsoleKeepsTheNewest499LinesOfAFlood) {
    std::string lines;
    for (int i = 0; i < 5000; ++i)
        lines += std::to_string(i) + "\r\n";
    Scenario s;
    // These are 28890 bytes. Writing them within the step could block for good, since the loop
    // that would read them is waiting for the step to return.
    s.Then("connected", Connected, [&] { WriteInBackground(lines); })
        .Then(
            "last line shown", [&] { return Pane().endsWith("\n4999\n"); },
            [&] {
                // The lines are numbered 0 to 4999, so the newest 499 begin at 4501. The document
                // has one block more than that, the empty one after the last line end.
                EXPECT_EQ(ConsoleLines.Count(), 499u);
                EXPECT_EQ(Window->MemoConsoleMain->document()->blockCount(), 500);
                EXPECT_TRUE(Pane().startsWith("4501\n"));
                Click(Window->ButtonConnect);
            });
    RunConnected(s);
}

TEST_F(ConnectionTest, EmptyTickLeavesScrollAndSelectionAlone) {
    std::string lines;
    for (int i = 0; i < 300; ++i)
        lines += "line " + std::to_string(i) + "\n";
    QScrollBar* bar = Window->MemoConsoleMain->verticalScrollBar();
    std::chrono::steady_clock::time_point scrolled;
    Scenario s;
    s.Then("connected", Connected, [&] { WriteInBackground(lines); })
        .Then(
            "shown at the end", [&] { return Pane().endsWith("line 299\n"); },
            [&] {
                EXPECT_EQ(bar->value(), bar->maximum());
                // Scroll position and selection are both things that replacing the pane's text
                // would lose, so together they show whether a tick without data touched it.
                bar->setValue(0);
                Window->MemoConsoleMain->selectAll();
                scrolled = std::chrono::steady_clock::now();
            })
        .Then(
            "two ticks later", [&] { return std::chrono::steady_clock::now() - scrolled > 1200ms; },
            [&] {
                EXPECT_EQ(bar->value(), 0);
                EXPECT_TRUE(Window->MemoConsoleMain->textCursor().hasSelection());
                Write("more\n");
            })
        .Then(
            "new data leaves a view scrolled up where it is",
            [&] { return Pane().endsWith("more\n"); },
            [&] {
                EXPECT_EQ(bar->value(), 0);
                // The selection stays for Ctrl+C.
                EXPECT_TRUE(Window->MemoConsoleMain->textCursor().hasSelection());
                bar->setValue(bar->maximum());
                Write("again\n");
            })
        .Then(
            "back at the end, new data scrolls to it", [&] { return Pane().endsWith("again\n"); },
            [&] {
                // The new line has made the maximum larger, so the bar can only be at it if the
                // view was moved along; staying where it was would leave it one line short.
                EXPECT_EQ(bar->value(), bar->maximum());
                EXPECT_TRUE(Window->MemoConsoleMain->textCursor().hasSelection());
                Click(Window->ButtonConnect);
            });
    RunConnected(s);
}

// Counts the reads, so a test can see an idle connection stay idle.
class CountingPort : public TBlockSerial {
  public:
    explicit CountingPort(std::atomic<int>& reads) : Reads(reads) {}
    int32_t ReceiveAvailable(void* buffer, int32_t length) override {
        // Counted before the call, so a read that brings nothing counts too; those are what an
        // idle connection must not pile up.
        ++Reads;
        return TBlockSerial::ReceiveAvailable(buffer, length);
    }

  private:
    std::atomic<int>& Reads;
};

// Plays a device that sends the packets one by one, `gap` apart.
std::thread SendApart(PtyPair& device, std::vector<std::string> packets,
                      std::chrono::milliseconds gap) {
    // The packets are moved into the thread but the device is only referenced, so the caller has
    // to join the thread before the device goes away.
    return std::thread([&device, packets = std::move(packets), gap] {
        for (const std::string& packet : packets) {
            device.Write(packet);
            std::this_thread::sleep_for(gap);
        }
    });
}

// A line at its pace is read in rests, not per packet: a stream of small
// packets arrives whole in fewer reads than packets, and once it stops, the
// next byte still wakes the reader at once instead of waiting for a rest.
TEST_F(ConnectionTest, APacedStreamIsReadWholeInRestsAndALateByteStillWakes) {
    std::atomic<int> reads = 0;
    Window->CreateSerialPort = [&reads] { return std::make_unique<CountingPort>(reads); };
    constexpr int Packets = 60;
    std::vector<std::string> packets;
    std::string stream;
    for (int i = 0; i < Packets; ++i) {
        // Starting at 1000 gives every packet the same 12 bytes, and the running number makes a
        // lost or swapped packet show in the comparison with stream.
        packets.push_back("packet " + std::to_string(1000 + i) + "\n");
        stream += packets.back();
    }
    std::thread device;
    int readsBefore = 0;
    std::chrono::steady_clock::time_point quietFrom;
    Scenario s;
    s.Then("connected", Connected,
           [&] {
               // Taken once connected, so that reads made while connecting do not count against
               // the stream.
               readsBefore = reads;
               device = SendApart(Device, packets, 2ms);
           })
        .Then(
            "all shown", [&] { return Pane() == QString::fromStdString(stream); },
            [&] {
                device.join();
                EXPECT_LT(reads - readsBefore, Packets) << "a read per packet";
                quietFrom = std::chrono::steady_clock::now();
            })
        .Then(
            "quiet", [&] { return std::chrono::steady_clock::now() - quietFrom > 200ms; },
            [&] {
                readsBefore = reads;
                Write("late\n");
            })
        .Then(
            "the late line shown", [&] { return Pane().endsWith("late\n"); },
            [&] { Click(Window->ButtonConnect); });
    RunConnected(s);
    // Needed when the scenario gave up before its own join: destroying a thread that is still
    // joinable ends the whole program.
    if (device.joinable())
        device.join();
}

// At a line's pace the console alone lets the reader rest the longest:
// it shows the bytes at its next refresh anyway. With the read times shown
// the rests end within a slice, so lines that came apart keep times apart.
TEST_F(ConnectionTest, RestsAreLongUnlessTheReadTimesAreShown) {
    std::atomic<int> reads = 0;
    Window->CreateSerialPort = [&reads] { return std::make_unique<CountingPort>(reads); };
    constexpr auto Gap = 5ms;
    constexpr int Packets = 120;
    constexpr int TimedLines = 9;
    std::thread device;
    int readsBefore = 0;
    Scenario s;
    s.Then("connected", Connected,
           [&] {
               readsBefore = reads;
               std::vector<std::string> packets(Packets - 1, "packet 0123\n");
               packets.push_back("last packet\n");
               device = SendApart(Device, packets, Gap);
           })
        .Then(
            "all shown", [&] { return Pane().endsWith("last packet\n"); },
            [&] {
                device.join();
                // Dividing two durations gives a plain number: the 600 ms of the stream over the
                // longest rest. With a rest of 100 ms that would be 6, and 16 reads would be
                // allowed; twice the number plus 4 leaves room for rests cut short.
                const auto longest = Packets * Gap / TReceiveSession::LongestRest;
                EXPECT_LE(reads - readsBefore, 2 * longest + 4) << "rests shorter than need be";
                Window->Commands->MenuItemTimestamps->trigger();
                std::vector<std::string> lines;
                for (int i = 0; i < TimedLines; ++i)
                    lines.push_back("timed " + std::to_string(i) + "\n");
                // Fifty milliseconds lie between these lines, ten times the gap used before, so
                // reads with short rests give each its own time.
                device = SendApart(Device, lines, 50ms);
            })
        .Then(
            "timed lines shown", [&] { return ConsoleLines.Count() >= Packets + TimedLines; },
            [&] {
                device.join();
                // A loop held up now and then may read two lines at once;
                // a long rest would join every other pair.
                int sameTime = 0;
                // Index of the first of the nine timed lines. The loop starts one later and
                // compares each with the line before it, which makes eight pairs and leaves out
                // the untimed stream.
                const size_t first = ConsoleLines.Count() - TimedLines;
                for (size_t i = first + 1; i < ConsoleLines.Count(); ++i)
                    sameTime += ConsoleLines.TimeMs(i) == ConsoleLines.TimeMs(i - 1);
                EXPECT_LE(sameTime, 1);
                Click(Window->ButtonConnect);
            });
    RunConnected(s);
    if (device.joinable())
        device.join();
}

// A dialog runs its own event loop inside the receive loop's; the port must
// still be read (a real UART overruns otherwise), shown, and let go of.
TEST_F(ConnectionTest, ReadingGoesOnWhileADialogIsOpen) {
    std::atomic<int> reads = 0;
    Window->CreateSerialPort = [&reads] { return std::make_unique<CountingPort>(reads); };
    // Looked up afresh on each call, since the box exists only while it is open; the result is
    // null when no dialog is up or when it is of another kind.
    const auto aboutBox = [] {
        return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    };
    int readsBeforeIdle = 0;
    std::chrono::steady_clock::time_point idleFrom;
    Scenario s;
    // The trigger is posted and not called here: the dialog returns only when it is closed, so
    // calling it directly would hold this step, and the scenario with it, until then.
    s.Then("connected", Connected,
           [&] { QTimer::singleShot(0, Window.get(), [&] { Window->MenuItemAbout->trigger(); }); })
        .Then(
            "about open", [&] { return aboutBox() != nullptr; }, [&] { Write("while about\n"); })
        .Then(
            "shown behind the dialog", [&] { return Pane() == "while about\n"; },
            [&] {
                readsBeforeIdle = reads;
                idleFrom = std::chrono::steady_clock::now();
            })
        .Then(
            "idle a while", [&] { return std::chrono::steady_clock::now() - idleFrom > 600ms; },
            [&] {
                // The two reads allowed cover a wake-up left over from the last line. Polling on a
                // timer would go well beyond that in 600 ms.
                EXPECT_LE(reads - readsBeforeIdle, 2) << "an idle line must not be polled";
                Device.CloseMaster();
            })
        .Then(
            "ended behind the dialog", [] { return ConnectionState == stDisconnected; },
            [&] {
                // The port has to be released while the dialog is still open, without waiting for
                // control to get back to the receive loop underneath.
                EXPECT_EQ(Port(), nullptr);
                EXPECT_EQ(Status(), "DISCONNECTED" + Suffix());
                EXPECT_EQ(Window->StatusReason->text(), "Device disconnected");
                readsBeforeIdle = reads;
                idleFrom = std::chrono::steady_clock::now();
            })
        .Then(
            "quiet after the unplug",
            [&] { return std::chrono::steady_clock::now() - idleFrom > 300ms; },
            [&] {
                // A hung-up descriptor keeps reporting itself as ready, so if it were still
                // watched, the dialog's event loop would wake for it without end.
                EXPECT_EQ(reads, readsBeforeIdle) << "a hung-up device must not spin the dialog";
                aboutBox()->button(QMessageBox::Ok)->click();
            });
    RunConnected(s);
    // Closing the dialog lets the outer receive loop finish as well; it must find the connection
    // already ended and leave state and reason as they were.
    EXPECT_EQ(ConnectionState, stDisconnected);
    EXPECT_EQ(Window->StatusReason->text(), "Device disconnected");
    EXPECT_EQ(Window->ButtonConnect->text(), "Connect");
    EXPECT_EQ(Pane(), "while about\n");
}

// A port that plays a board printing its banner while the connect settles:
// the open resets it, and it speaks before the waits are over.
class BootingBoardPort : public TBlockSerial {
  public:
    BootingBoardPort(PtyPair& device, std::string banner, std::string& received)
        : Device(device), Banner(std::move(banner)), Received(received) {}
    // The thread uses this object's members, so it has to finish before they are destroyed.
    ~BootingBoardPort() override {
        if (Board.joinable())
            Board.join();
    }
    // The real open comes first, and the banner follows 150 ms later. That is inside the 200 ms
    // settle time the test sets, so the bytes arrive before the window counts as connected.
    void Connect(const std::string& name) override {
        TBlockSerial::Connect(name);
        Board = std::thread([this] {
            std::this_thread::sleep_for(150ms);
            Device.Write(Banner);
        });
    }
    int32_t ReceiveAvailable(void* buffer, int32_t length) override {
        const int32_t got = TBlockSerial::ReceiveAvailable(buffer, length);
        // Keeps a copy of what each read returned, so the test compares the raw bytes and not the
        // pane, which changes line ends and control characters for display.
        Received.append(static_cast<const char*>(buffer), static_cast<size_t>(got));
        return got;
    }

  private:
    PtyPair& Device;
    std::string Banner;
    std::string& Received;
    std::thread Board;
};

TEST_F(ConnectionTest, FirstBytesAfterConnectArriveUnchanged) {
    // Most of these are bytes a terminal line acts on when not in raw mode: it turns CR into LF,
    // raises signals, or erases what came before. The 5000-byte run is longer than the 4096 bytes
    // Linux keeps of one line in that mode. The ETX literal is split because the "a" after \x03
    // would be read as another hex digit.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"CR", "boot1\rboot2"},
        {"LF", "a\nb"},
        {"CR LF", "a\r\nb"},
        {"DEL", "X\x7fY"},
        {"ETX (interrupt)", "X\x03"
                            "after-intr\r\n"},
        {"SUB (suspend)", "X\x1aY"},
        {"FS (quit)", "X\x1cY"},
        {"NAK (kill line)", "X\x15Y"},
        {"ETB (erase word)", "X\x17Y"},
        {"EOT (end of file)", "X\x04Y"},
        {"NUL", std::string("X\0Y", 3)},
        {"0xFF", "X\xffY"},
        {"5000-byte run", std::string(5000, 'r')},
    };
    Window->ConnectSettleMs = 200;
    for (const auto& c : cases) {
        std::string received;
        Window->CreateSerialPort = [&] {
            return std::make_unique<BootingBoardPort>(Device, c.bytes, received);
        };
        Scenario s;
        s.Then(
            "all read", [&] { return Connected() && received.size() >= c.bytes.size(); },
            [&] { Click(Window->ButtonConnect); });
        RunConnected(s);
        EXPECT_EQ(received, c.bytes) << c.name;
        // A line left with echo on would send the banner straight back to the board, which could
        // take it for input.
        EXPECT_EQ(Collected(), "") << c.name << ": nothing echoed";
    }
}

// Notes what the window showed while the open ran.
class WatchedOpenPort : public TBlockSerial {
  public:
    WatchedOpenPort(QString& reason, bool& busy) : Reason(reason), Busy(busy) {}
    void Connect(const std::string& name) override {
        // Read before the real open starts, so both values show what the user sees while a slow
        // open is under way.
        Reason = FormMain->StatusReason->text();
        Busy = QApplication::overrideCursor() &&
               QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        TBlockSerial::Connect(name);
    }

  private:
    QString& Reason;
    bool& Busy;
};

TEST_F(ConnectionTest, ConnectShowsItIsWorkingAndAFailedOpenDoesNotWait) {
    QString reason;
    bool busy = false;
    Window->CreateSerialPort = [&] { return std::make_unique<WatchedOpenPort>(reason, busy); };
    // Settle waits far longer than any test step: a failed open must skip them.
    Window->ConnectSettleMs = 10000;
    Window->ComboBoxSerialPorts->setCurrentIndex(Window->ComboBoxSerialPorts->count() - 1);
    const std::string missing = Dir.Path() + "ttyUSB9";
    // Added to the list by hand with no file behind it, so the open itself is what fails.
    Window->ComboBoxSerialPorts->addItem(QString::fromStdString(missing));
    Window->ComboBoxSerialPorts->setCurrentText(QString::fromStdString(missing));
    const auto start = std::chrono::steady_clock::now();
    Window->ButtonConnect->click();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(reason, "Connecting...");
    EXPECT_TRUE(busy);
    // The wait cursor belongs to the whole application, so the failing path has to take it back as
    // well; null means no override is left.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(Window->StatusReason->text(), "No such file or directory (2)");
}

TEST_F(ConnectionTest, PortHeldByAnotherProgramIsRefused) {
    TBlockSerial owner; // honours the usual advisory lock, as terminal programs do
    owner.Connect(DevicePath);
    ASSERT_EQ(owner.LastError(), 0);
    Window->ButtonConnect->click();
    EXPECT_EQ(ConnectionState, stDisconnected);
    // The lock is held by this same process, which is never named as a holder, so the reason ends
    // after the code.
    EXPECT_EQ(Window->StatusReason->text(), "Port owned by other process (9991)");
    EXPECT_EQ(Port(), nullptr);
    // The owner still has its line.
    Write("still mine\n");
    EXPECT_EQ(owner.ReceivePacket(2000), "still mine\n");
}

TEST_F(ConnectionTest, PortHeldByAnotherProcessNamesIt) {
    // Opened by the pty's own path while the window uses the link, so the holder can be found only
    // by comparing devices and not names.
    const HeldDevice other(Device.SlavePath(), "gtkterm");
    ASSERT_TRUE(other.Ok());
    Window->ButtonConnect->click();
    EXPECT_EQ(ConnectionState, stDisconnected);
    EXPECT_EQ(Window->StatusReason->text().toStdString(),
              "Port owned by other process (9991) - gtkterm (PID " + std::to_string(other.Pid()) +
                  ") has it open");
}

// --- The ways a connection ends ---------------------------------------------

TEST_F(ConnectionTest, ExitOrCloseDuringAConnectionClosesTheDeviceAndEnds) {
    // Closing the window has to end exec() here. The setting is application-wide, so it is
    // switched off again at the end to keep it from reaching later tests.
    QApplication::setQuitOnLastWindowClosed(true);
    for (const auto& way : WaysToEndTheProgram()) {
        // Each way gets a pty of its own, so that the hang-up checked below belongs to this round.
        // The link keeps its name and only its target changes, which leaves the window's selected
        // port valid.
        PtyPair device;
        ASSERT_TRUE(device.Ok());
        unlink(DevicePath.c_str());
        ASSERT_EQ(symlink(device.SlavePath().c_str(), DevicePath.c_str()), 0);
        Window->show();
        Scenario s;
        s.Then("connected", Connected, [&] { way.end(*Window); });
        // Without this a way that fails to end the program would leave exec() running for ever.
        s.OnTimeout([] { QApplication::quit(); });
        s.Start();
        // Posted so that the click runs inside exec(): the way to end the program is then tried
        // with the receive loop nested in the application's event loop.
        QTimer::singleShot(0, Window.get(), [&] { Window->ButtonConnect->click(); });
        QApplication::exec();
        EXPECT_TRUE(s.Finished()) << way.name;
        EXPECT_FALSE(Window->isVisible()) << way.name;
        EXPECT_EQ(Port(), nullptr) << way.name;
        EXPECT_TRUE(device.SeesHangUp()) << way.name;
    }
    QApplication::setQuitOnLastWindowClosed(false);
}

TEST_F(ConnectionTest, UnpluggedDeviceEndsTheConnection) {
    Scenario s;
    s.Then("connected", Connected, [&] { Write("last words\n"); })
        .Then(
            "read", [&] { return Pane() == "last words\n"; }, [&] { Device.CloseMaster(); });
    RunConnected(s);
    // Nobody clicked Disconnect here. The window has to notice the hang-up by itself, release the
    // port and keep the text already shown.
    EXPECT_EQ(ConnectionState, stDisconnected);
    EXPECT_EQ(Status(), "DISCONNECTED" + Suffix());
    EXPECT_EQ(Window->StatusReason->text(), "Device disconnected");
    EXPECT_EQ(Window->ButtonConnect->text(), "Connect");
    EXPECT_EQ(Pane(), "last words\n");
    EXPECT_EQ(Port(), nullptr);
}

// A device that never pauses: the Disconnect click is still served and the
// window keeps painting.
TEST_F(ConnectionTest, FloodDoesNotFreezeTheWindow) {
    std::atomic<bool> stop = false;
    std::thread flood([&] {
        const std::string chunk(4096, 'F');
        while (!stop) {
            // A failed write is taken to mean that the pty is full. The wait for room is limited
            // to 20 ms, so the thread gets back to checking stop even when nobody reads any more.
            if (write(Device.MasterFd(), chunk.data(), chunk.size()) < 0) {
                pollfd p{Device.MasterFd(), POLLOUT, 0};
                poll(&p, 1, 20);
            }
        }
    });
    int paints = 0;
    struct PaintCounter : QObject {
        int& Count;
        explicit PaintCounter(int& count) : Count(count) {}
        bool eventFilter(QObject*, QEvent* e) override {
            // The comparison adds 1 for a paint event and 0 for others; returning false lets each
            // event go on to the widget, which must still paint.
            Count += e->type() == QEvent::Paint;
            return false;
        }
    } counter(paints);
    // Paint events of a scroll area go to its viewport, not to the widget itself. The counter is a
    // local object, and its QObject destructor removes the filter again.
    Window->MemoConsoleMain->viewport()->installEventFilter(&counter);

    Scenario s;
    // The flood holds no line end, so these lines come from the console breaking up a long run.
    // Setting paints back to zero makes the next step wait for a repaint that happens while data
    // keeps coming.
    s.Then(
         "console filling", [&] { return Connected() && ConsoleLines.Count() > 10; },
         [&] { paints = 0; })
        .Then(
            "repainted", [&] { return paints > 0 && ConsoleLines.Count() > 20; },
            [&] { Click(Window->ButtonConnect); });
    RunConnected(s);
    // Set only after the connection has ended, so the device keeps sending through the whole
    // disconnect; the join then comes before the flag and Device go away.
    stop = true;
    flood.join();
    EXPECT_EQ(ConnectionState, stDisconnected);
}

} // namespace
