// The connection's life as tables of events, with a scripted device, device
// tree and clock: each row is a path a real adapter takes (an unplug behind
// a dialog, a node udev has not opened up yet, a driver that keeps its old
// speed, a device that stops reading), and the states and reasons the user
// must see on it.
#include "ConnectProblem.h"
#include "Connection.h"
#include "ErrorText.h"
#include "FakeLink.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

// FakeLink.h only declares this, so the header itself does not depend on the error texts. It is
// not inline: a test program that uses FakeLink needs exactly one such definition. The numeric
// code a fake call left in Error becomes the text the rows compare, such as "I/O error (5)".
std::string FakeLink::LastErrorText() const {
    return SerialErrorText(Error);
}

namespace {

using namespace std::chrono_literals;
using TState = TConnection::TState;

const std::string Board = "/dev/ttyUSB0";

// Names for failure messages and step titles. The switch has no default, so a compiler that warns
// about unhandled enumerators will point here when a state is added.
const char* StateName(TState state) {
    switch (state) {
    case TState::Disconnected:
        return "Disconnected";
    case TState::Connecting:
        return "Connecting";
    case TState::Connected:
        return "Connected";
    case TState::WaitingForAdapter:
        return "WaitingForAdapter";
    case TState::Disconnecting:
        return "Disconnecting";
    }
    // Reached only by a value outside the listed states; the function must still return a
    // printable string.
    return "?";
}

// The connection with its scripted surroundings, and what it told.
struct Rig {
    FakeDevice Device;
    FakeTree Tree;
    TConsoleLines Lines;
    // Declared after Device, Tree and Lines because it is built on them, and destroyed before
    // them: a FakeLink closes itself in its destructor and still writes to Device then. Links made
    // by the factory share the one FakeDevice, so open counts, output and the log add up across
    // reconnects. Time is read from Device.Now, which moves only when a test moves it or a link
    // waits for input.
    TConnection Connection{
        Lines, [this](const std::string&) { return std::make_unique<FakeLink>(Device); }, Tree,
        [this] { return Device.Now; }, [] { return int64_t{0}; }};
    // The states in the order they were signalled, so a row can also catch one that was passed
    // through and left again.
    std::vector<TState> States;
    std::string Reason;
    // How often the connection announced that the device list has calmed down; the DeviceChanges
    // tests count list rebuilds with it.
    int Settled = 0;
    int ConnectedWithWaitingReason = 0;

    Rig() {
        // The rows' Advance(100ms) after a connect matches this value; change one and the others
        // must follow.
        Connection.Settle = 100ms;
        QObject::connect(&Connection, &TConnection::StateChanged,
                         [this](TState state) { States.push_back(state); });
        QObject::connect(&Connection, &TConnection::ReasonChanged,
                         [this](const std::string& reason) { Reason = reason; });
        QObject::connect(&Connection, &TConnection::DevicesSettled, [this] { ++Settled; });
        // The adapter is in the tree before the first connect, with an id and an enumeration.
        // Later rows vary one of them: the same id with a new enumeration is the same adapter
        // plugged in again, another id on the same path is a different adapter.
        Tree.Plug(Board, "usb-FTDI_A1", "1-4 first");
    }
    // One state, one reason: never CONNECTED beside "waiting for it".
    void CheckOneState() {
        // Play calls this after each event, so a contradiction that lasts for a single step is
        // still counted, even if the row itself does not look at that moment.
        if (Connection.State() == TState::Connected && Reason == WaitingForDeviceReason)
            ++ConnectedWithWaitingReason;
    }
};

// One step of a row: a title for the failure trace and the action on the rig. The actions run long
// after the row was built, so the helpers below capture their arguments by value.
struct Event {
    std::string What;
    std::function<void(Rig&)> Do;
};

Event Connect(int32_t speed = 115200) {
    return {"connect", [speed](Rig& r) {
                TLineSettings line;
                line.Speed = speed;
                r.Connection.Connect(Board, line);
            }};
}
// One jump of the clock and a single Service call after it. Use it to hit a limit to the
// millisecond, as in 249 ms and then 1 ms around a 250 ms retry.
Event Advance(std::chrono::milliseconds by) {
    return {"advance " + std::to_string(by.count()) + " ms", [by](Rig& r) {
                r.Device.Now += by;
                r.Connection.Service();
            }};
}
// Time passes in steps of the retry timer's finest grain.
Event Wait(std::chrono::milliseconds total) {
    // Service runs after each 10 ms, so timers that start one another get their turn, as do polls
    // that count calls, like FinishOpen and BytesUnsent. A total that is no multiple of ten is
    // rounded up: Wait(249ms) would move the clock by 250 ms.
    return {"wait " + std::to_string(total.count()) + " ms", [total](Rig& r) {
                for (auto t = 0ms; t < total; t += 10ms) {
                    r.Device.Now += 10ms;
                    r.Connection.Service();
                }
            }};
}
// The bytes are appended to what the device already holds and ReadStep is called directly, because
// FakeLink has no descriptor whose readiness could trigger the reading.
Event Input(std::string bytes) {
    return {"input " + bytes, [bytes](Rig& r) {
                r.Device.Input += bytes;
                r.Connection.ReadStep();
            }};
}
// The adapter is pulled: reads fail, its node goes.
Event Unplug() {
    return {"unplug", [](Rig& r) {
                // The node is removed before ReadStep, so when the connection meets the failed
                // read the tree already shows the adapter gone. DevicesChanged is not called: the
                // read error alone has to start the wait.
                r.Device.HungUp = true;
                r.Tree.Unplug(Board);
                r.Connection.ReadStep();
            }};
}
// Pulled and put back before anyone looked: only the hang-up is seen.
Event UnplugAndReplugUnseen(std::string enumeration) {
    return {"unplug and replug unseen", [enumeration](Rig& r) {
                // The node is already back, with a new enumeration, when the failed read is
                // noticed. HungUp needs no reset here, since a successful FakeLink::Open clears
                // it.
                r.Device.HungUp = true;
                r.Tree.Plug(Board, "usb-FTDI_A1", enumeration);
                r.Connection.ReadStep();
            }};
}
// Plugs a node in and reports the change. The reopen is not immediate: rows let 200 ms pass first,
// the quiet time that the device list needs. The defaults describe the same adapter on its old
// path; pass another byId for a stranger, or another path for a renumbered node.
Event Replug(std::string enumeration, std::string byId = "usb-FTDI_A1", std::string path = Board) {
    return {"replug " + enumeration, [=](Rig& r) {
                r.Tree.Plug(path, byId, enumeration);
                r.Connection.DevicesChanged();
            }};
}
// Queues one code per refused open, and each open takes one from the front. It must stand before
// the step that triggers the open, and codes left over hit later opens, reconnects included.
Event RefuseOpens(int32_t code, int times) {
    return {"refuse opens", [code, times](Rig& r) {
                for (int i = 0; i < times; ++i)
                    r.Device.OpenFailures.push_back(code);
            }};
}
Event Choose(int32_t speed) {
    return {"choose " + std::to_string(speed), [speed](Rig& r) {
                // Starts from the settings chosen so far, so that only the speed differs and the
                // frame and flow control stay as they were.
                TLineSettings line = r.Connection.Chosen();
                line.Speed = speed;
                r.Connection.ApplyLineSettings(line);
            }};
}
Event Act(std::string what, std::function<void(Rig&)> act) {
    return {std::move(what), std::move(act)};
}
// What the user sees now.
Event Is(TState state, std::string reasonStart = "*") {
    // The states are compared by name so that a failure prints words instead of numbers. The
    // reason is compared by its beginning: "Permission denied (13)" also matches when " -
    // retrying" follows. With "*" the reason is not looked at.
    return {std::string("is ") + StateName(state), [=](Rig& r) {
                EXPECT_STREQ(StateName(r.Connection.State()), StateName(state));
                if (reasonStart != "*") {
                    EXPECT_EQ(r.Reason.substr(0, reasonStart.size()), reasonStart)
                        << "reason: " << r.Reason;
                }
            }};
}
// Counts attempts, not successes: FakeLink raises the counter before it refuses. The total runs
// from the start of the row, so the first connect is already 1 of it.
Event Opens(int count) {
    return {"opens " + std::to_string(count),
            [count](Rig& r) { EXPECT_EQ(r.Device.Opens, count); }};
}
// Does the same as Act; the separate name tells a reader that the step looks at the rig instead of
// changing it.
Event Check(std::string what, std::function<void(Rig&)> check) {
    return {std::move(what), std::move(check)};
}

// Connected to the board, the settle over.
std::vector<Event> Connected() {
    // Three events, so in a row joined to this the row's own first event is step 3 in the failure
    // trace.
    return {Connect(), Advance(100ms), Is(TState::Connected, "")};
}

// One scenario. Name serves both as the trace text and, through RowName, as part of the test's
// name, so it must stay unique within its suite after punctuation has become underscores.
struct Row {
    const char* Name;
    std::vector<Event> Events;
};
// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failing row would be shown as raw bytes.
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.Name;
}

// Takes the first list by value and appends to that copy, which lets a row put a common beginning
// such as Connected() in front of its own events.
std::vector<Event> Join(std::vector<Event> first, const std::vector<Event>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

void Play(const Row& row) {
    // A fresh rig for each row: no clock, queue or open count carries over, and rows can run alone
    // or in any order.
    Rig rig;
    for (size_t i = 0; i < row.Events.size(); ++i) {
        // The trace adds row, step number and title to a failure inside the event. Without it the
        // failure would name only the shared helper's line, which many rows use.
        SCOPED_TRACE(std::string(row.Name) + ", step " + std::to_string(i) + ": " +
                     row.Events[i].What);
        row.Events[i].Do(rig);
        rig.CheckOneState();
    }
    EXPECT_EQ(rig.ConnectedWithWaitingReason, 0) << row.Name;
}

// The suite that the tables below instantiate. The prefix given there, such as Reconnecting, comes
// first in the test name and must differ from table to table.
class ConnectionLife : public testing::TestWithParam<Row> {};

TEST_P(ConnectionLife, Plays) {
    Play(GetParam());
}

// GoogleTest accepts only letters, digits and underscores in a parameter name. For example,
// "hang-up during the settle fails the connect" becomes
// "hang_up_during_the_settle_fails_the_connect". The cast is needed because isalnum is undefined
// for negative char values.
std::string RowName(const testing::TestParamInfo<Row>& info) {
    std::string name;
    for (const char* c = info.param.Name; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

// --- Connecting ---------------------------------------------------------------

INSTANTIATE_TEST_SUITE_P(
    Connecting, ConnectionLife,
    testing::Values(
        Row{"settle reads the banner before connected",
            {Connect(), Is(TState::Connecting), Input("boot\r\n"), Is(TState::Connecting),
             Advance(100ms), Is(TState::Connected, ""),
             Check("banner kept", [](Rig& r) { EXPECT_EQ(r.Connection.Pending(), "boot\r\n"); })}},
        // Fault 6: a hang-up while the connect settles is a failed connect.
        Row{"hang-up during the settle fails the connect",
            {Connect(), Input("boo"), Act("hang up", [](Rig& r) { r.Device.HungUp = true; }),
             Act("read", [](Rig& r) { r.Connection.ReadStep(); }),
             Is(TState::Disconnected, "I/O error (5)"),
             Check("never connected",
                   [](Rig& r) {
                       // Looks through the whole history: a short Connected between the hang-up
                       // and the failure would be gone from the current state by now.
                       for (TState s : r.States)
                           EXPECT_NE(s, TState::Connected);
                   }),
             Advance(200ms), Is(TState::Disconnected, "I/O error (5)")}},
        Row{"a refused open says why",
            {RefuseOpens(EBUSY, 1), Connect(),
             Is(TState::Disconnected, "Device or resource busy (16)"), Opens(1), Wait(3000ms),
             Opens(1)}},
        // Fault 5: the driver keeps its old speed and says nothing.
        Row{"a speed the driver keeps is not reported as applied",
            Join(Connected(),
                 {Act("driver keeps its speed",
                      [](Rig& r) {
                          // Answers a request with the wanted frame but the speed from before.
                          // After a connect at 115200, a request for 600 8N1 leaves the line at
                          // 115200 8N1 and Configure still reports success, so only comparing the
                          // answer with the request shows the refusal.
                          r.Device.Driver = [](const TLineSettings& asked,
                                               const TLineSettings& before) {
                              TLineSettings kept = asked;
                              kept.Speed = before.Speed;
                              return kept;
                          };
                      }),
                  Choose(600), Is(TState::Connected, "Line runs at 115200 8N1: 600 8N1 refused"),
                  Check("the real speed shows",
                        [](Rig& r) {
                            // Both values must fall back: the speed shown is the real one, and the
                            // refused 600 does not remain as the user's choice.
                            EXPECT_EQ(r.Connection.Speed(), 115200);
                            EXPECT_EQ(r.Connection.Chosen().Speed, 115200);
                        })})},
        Row{"a frame the device does not run is reported at connect",
            {Act("device runs 8N1 only",
                 [](Rig& r) {
                     // Changes only the frame and passes the speed through, so 9600 7E1 comes out
                     // as 9600 8N1 and the reason must name both.
                     r.Device.Driver = [](const TLineSettings& asked, const TLineSettings&) {
                         TLineSettings runs = asked;
                         runs.DataBits = 8;
                         runs.Parity = TParity::None;
                         return runs;
                     };
                 }),
             Act("connect 7E1",
                 [](Rig& r) {
                     TLineSettings line{9600, 7, TParity::Even, 1, TFlowControl::None};
                     r.Connection.Connect(Board, line);
                 }),
             Advance(100ms), Is(TState::Connected, "Line runs at 9600 8N1: 9600 7E1 refused")}},
        Row{"a failed request sets the line back and says why",
            Join(Connected(),
                 {Act("refuse", [](Rig& r) { r.Device.ConfigureFailure = EINVAL; }), Choose(600),
                  Is(TState::Connected, "Speed 600 refused: Invalid argument (22)"),
                  Check("kept", [](Rig& r) { EXPECT_EQ(r.Connection.Speed(), 115200); })})},
        // A network kind: the lookup and the connect take a while.
        Row{"an open on its way finishes before the settings go out",
            {Act("three steps", [](Rig& r) { r.Device.OpenSteps = 3; }), Connect(9600),
             Is(TState::Connecting),
             Check("not configured yet", [](Rig& r) { EXPECT_NE(r.Device.Line.Speed, 9600); }),
             Wait(30ms),
             Check("configured once open",
                   [](Rig& r) {
                       // OpenSteps was 3, and each FinishOpen takes one off: the first two calls
                       // report InProgress and the third opens. The 30 ms wait gives three Service
                       // calls for that, and the settle starts only afterwards, so the state is
                       // still Connecting.
                       EXPECT_TRUE(r.Device.Open);
                       EXPECT_EQ(r.Device.Line.Speed, 9600);
                   }),
             Is(TState::Connecting), Advance(100ms), Is(TState::Connected, "")}},
        Row{"an open that never finishes gives up",
            {Act("never", [](Rig& r) { r.Device.OpenSteps = 1000000; }), Connect(), Wait(9900ms),
             Is(TState::Connecting), Wait(200ms),
             Is(TState::Disconnected, "Connection timed out (110)")}},
        Row{"disconnect while connecting ends at once",
            {Connect(), Act("disconnect", [](Rig& r) { r.Connection.Disconnect(); }),
             Is(TState::Disconnected, ""),
             Check("closed", [](Rig& r) { EXPECT_FALSE(r.Device.Open); })}}),
    RowName);

// --- Waiting for the adapter --------------------------------------------------

INSTANTIATE_TEST_SUITE_P(
    Reconnecting, ConnectionLife,
    testing::Values(
        Row{"the same adapter under another number is taken back",
            Join(Connected(), {Input("before\n"), Unplug(),
                               Is(TState::WaitingForAdapter, WaitingForDeviceReason),
                               Replug("1-5 second", "usb-FTDI_A1", "/dev/ttyUSB1"), Advance(200ms),
                               Is(TState::Connecting), Advance(100ms), Is(TState::Connected, ""),
                               Check("resumed",
                                     [](Rig& r) {
                                         // The adapter is recognised by its id although its path
                                         // changed. The address follows to the new node, and text
                                         // received before the unplug is still pending, so the
                                         // user's session goes on instead of starting afresh.
                                         EXPECT_TRUE(r.Connection.Resumed());
                                         EXPECT_EQ(r.Connection.Address(), "/dev/ttyUSB1");
                                         EXPECT_EQ(r.Connection.Pending(), "before\n");
                                     })})},
        Row{"another adapter on the old name is left alone",
            Join(Connected(), {Unplug(), Replug("1-5 other", "usb-FTDI_B2"), Wait(5000ms),
                               Is(TState::WaitingForAdapter, WaitingForDeviceReason), Opens(1)})},
        // Fault 1: the replug happened before anyone listed the devices (a
        // dialog was open); a new enumeration is enough.
        Row{"an unplug and replug no listing saw is taken back",
            Join(Connected(), {UnplugAndReplugUnseen("1-4 again"), Is(TState::Connecting),
                               Advance(100ms), Is(TState::Connected, "")})},
        // The old node lingers a moment after the unplug: no reopen of it.
        Row{"the lost node lingering is not reopened",
            Join(Connected(),
                 {Act("hang up, node stays",
                      [](Rig& r) {
                          // Only the reads fail; the node keeps the enumeration "1-4 first" of the
                          // lost plug-in. That it is present is therefore no sign of a return, and
                          // five seconds pass without an open. The later replug brings a new
                          // enumeration, and this starts the second open.
                          r.Device.HungUp = true;
                          r.Connection.ReadStep();
                      }),
                  Is(TState::WaitingForAdapter), Wait(5000ms), Opens(1), Replug("1-4 back"),
                  Advance(200ms), Is(TState::Connecting), Opens(2)})},
        // Fault 2: udev has not set the group yet; retried on a timer that
        // backs off, with the real reason, not on every event.
        Row{"a node that refuses the open is retried with back-off",
            Join(Connected(),
                 {Unplug(),
                  RefuseOpens(EACCES, 4),
                  Replug("1-4 slow"),
                  Advance(200ms),
                  Opens(2),
                  Is(TState::WaitingForAdapter, "Permission denied (13)"),
                  Check("says it retries",
                        [](Rig& r) { EXPECT_TRUE(r.Reason.ends_with(" - retrying")) << r.Reason; }),
                  Act("a storm of events",
                      [](Rig& r) {
                          // The clock stands still during these calls, so the open count must stay
                          // at 2: a retry depends on time passed, not on how often the connection
                          // is called. After that the retries come 250, 500, 1000 and 2000 ms
                          // apart. The four refusals use up opens 2 to 5, and open 6 succeeds.
                          for (int i = 0; i < 1000; ++i)
                              r.Connection.ReadStep();
                      }),
                  Opens(2),
                  Advance(249ms),
                  Opens(2),
                  Advance(1ms),
                  Opens(3),
                  Advance(500ms),
                  Opens(4),
                  Advance(999ms),
                  Opens(4),
                  Advance(1ms),
                  Opens(5),
                  Is(TState::WaitingForAdapter, "Permission denied (13)"),
                  Advance(2000ms),
                  Opens(6),
                  Is(TState::Connecting),
                  Advance(100ms),
                  Is(TState::Connected, "")})},
        Row{"the back-off stops doubling at two seconds",
            Join(Connected(),
                 {Unplug(), RefuseOpens(EBUSY, 100), Replug("1-4 held"), Advance(200ms),
                  Wait(250ms + 500ms + 1000ms + 2000ms), Opens(6), Wait(10000ms), Opens(11),
                  Is(TState::WaitingForAdapter, "Device or resource busy (16) - retrying")})},
        // Fault 4: the speed chosen while waiting is what the reconnect applies.
        Row{"a speed chosen while waiting applies on reconnect",
            Join(Connected(), {Unplug(), Choose(9600), Replug("1-4 back"), Advance(200ms),
                               Advance(100ms), Is(TState::Connected, ""),
                               Check("runs at 9600",
                                     [](Rig& r) {
                                         // The device's own line is checked as well as the
                                         // connection's answer: it changes only through Configure,
                                         // so it proves that the speed chosen while no port was
                                         // open really went out after the reopen.
                                         EXPECT_EQ(r.Device.Line.Speed, 9600);
                                         EXPECT_EQ(r.Connection.Speed(), 9600);
                                     })})},
        // Fault 7: switched off while waiting, the wait ends at once.
        Row{"switching reconnect off ends the wait at once",
            Join(Connected(),
                 {Unplug(), Is(TState::WaitingForAdapter),
                  Act("reconnect off", [](Rig& r) { r.Connection.SetReconnect(false); }),
                  Is(TState::Disconnected, DeviceDisconnectedReason), Replug("1-4 back"),
                  Wait(3000ms), Is(TState::Disconnected), Opens(1)})},
        Row{"closing while waiting ends the wait at once",
            Join(Connected(),
                 {Unplug(), Act("close", [](Rig& r) { r.Connection.CloseNow(); }),
                  Is(TState::Disconnected), Replug("1-4 back"), Wait(3000ms), Opens(1)})},
        Row{"reconnect off: an unplug ends the connection",
            {Act("reconnect off", [](Rig& r) { r.Connection.SetReconnect(false); }), Connect(),
             Advance(100ms), Unplug(), Is(TState::Disconnected, DeviceDisconnectedReason)}},
        Row{"a hang-up in the reconnect's settle goes on waiting",
            Join(Connected(),
                 {Unplug(), Replug("1-4 flaky"), Advance(200ms), Is(TState::Connecting),
                  Act("hang up",
                      [](Rig& r) {
                          // The reopen had cleared HungUp, so it is set again to break the link
                          // before its settle is over. Unlike a node left over from a lost
                          // connection, this one is tried again under the same enumeration: the
                          // retry falls due after 250 ms, within the 300 ms wait, and the rest of
                          // the time covers the settle.
                          r.Device.HungUp = true;
                          r.Connection.ReadStep();
                      }),
                  Is(TState::WaitingForAdapter, "I/O error (5)"),
                  Act("device fine again", [](Rig& r) { r.Device.HungUp = false; }), Wait(300ms),
                  Advance(100ms), Is(TState::Connected, "")})}),
    RowName);

// --- Sending, break, drain ----------------------------------------------------

// --- Remote ports ----------------------------------------------------------------

const std::string Remote = "tcp://127.0.0.1:2000";

// The remote address is never plugged into FakeTree, so the connection cannot learn from the
// device list that a server has come back.
Event ConnectRemote() {
    return {"connect " + Remote, [](Rig& r) { r.Connection.Connect(Remote, TLineSettings{}); }};
}

INSTANTIATE_TEST_SUITE_P(
    RemotePorts, ConnectionLife,
    testing::Values(
        // A raw TCP port has no line to set: its refusal is no failed connect.
        Row{"a port without line settings connects",
            {Act("no line settings", [](Rig& r) { r.Device.ConfigureFailure = EOPNOTSUPP; }),
             ConnectRemote(), Advance(100ms), Is(TState::Connected, "")}},
        // No device node comes back for a server: it is back when it opens.
        Row{"a dropped server is reopened by its address with back-off",
            {ConnectRemote(), Advance(100ms), Is(TState::Connected, ""),
             RefuseOpens(ECONNREFUSED, 2),
             Act("server stops",
                 [](Rig& r) {
                     // ReadStep itself makes the first reopen, which is why Opens(2) holds with no
                     // time passed and why the refusals are queued before this step. The next
                     // tries follow after 250 ms, between the waits of 240 and 20 ms, and then
                     // after another 500 ms; that fourth open succeeds.
                     r.Device.HungUp = true;
                     r.Connection.ReadStep();
                     r.Device.HungUp = false;
                 }),
             Opens(2), Is(TState::WaitingForAdapter, "Connection refused"), Wait(240ms), Opens(2),
             Wait(20ms), Opens(3), Is(TState::WaitingForAdapter), Wait(1000ms), Opens(4),
             Advance(100ms), Is(TState::Connected, ""),
             Check("same address", [](Rig& r) {
                 EXPECT_EQ(r.Connection.Address(), Remote);
                 EXPECT_TRUE(r.Connection.Resumed());
             })}},
        // An RFC 2217 server answers with the input: its value is in force.
        Row{"a server's answer is the speed the line runs at",
            {ConnectRemote(), Advance(100ms), Is(TState::Connected, ""),
             Act("server answers 57600",
                 [](Rig& r) {
                     // Changes the line behind the connection's back and raises the flag that
                     // TakeLineChange hands out once. Nothing is noticed until the next read,
                     // which Input("x") brings about.
                     r.Device.Line.Speed = 57600;
                     r.Device.LineChanged = true;
                 }),
             Input("x"), Check("followed", [](Rig& r) {
                 // The chosen speed follows too, so the server's value counts as the setting and
                 // not as a refusal of the old one.
                 EXPECT_EQ(r.Connection.Speed(), 57600);
                 EXPECT_EQ(r.Connection.Chosen().Speed, 57600);
             })}}),
    RowName);

INSTANTIATE_TEST_SUITE_P(
    Sending, ConnectionLife,
    testing::Values(
        // Fault 9: a device that takes 44 bytes and stops: nothing waits, the
        // reading goes on, and the bound ends the send with its reason.
        Row{"a send the device does not take goes on while reading",
            Join(Connected(),
                 {Act("room for 44", [](Rig& r) { r.Device.Room = 44; }),
                  Check("send returns at once",
                        [](Rig& r) {
                            // The scripted clock exposes a hidden wait: WaitReadable moves it
                            // forward when no input is there, so an unchanged time means Send did
                            // not wait for the device. It still returns true, with 44 bytes out
                            // and 958 left to send.
                            const auto before = r.Device.Now;
                            EXPECT_TRUE(r.Connection.Send(std::string(1002, 'x')));
                            EXPECT_EQ(r.Device.Now, before);
                            EXPECT_EQ(r.Device.Output.size(), 44u);
                        }),
                  Input("still read\n"),
                  Check("read meanwhile",
                        [](Rig& r) { EXPECT_EQ(r.Connection.Pending(), "still read\n"); }),
                  Advance(1156ms), Is(TState::Connected, ""), Advance(1ms),
                  Is(TState::Connected, "Sent 44 of 1002 bytes: Timeout during operation (9997)"),
                  Check("the next send goes",
                        [](Rig& r) {
                            // The output right after byte 44 must be the new command. This shows
                            // that the 958 bytes left from the timed-out send were dropped and do
                            // not come out ahead of it once there is room again.
                            r.Device.Room = 100;
                            EXPECT_TRUE(r.Connection.Send("AT\r\n"));
                            EXPECT_EQ(r.Device.Output.substr(44), "AT\r\n");
                        })})},
        Row{"the rest goes as the device takes it",
            Join(Connected(), {Act("room for 3", [](Rig& r) { r.Device.Room = 3; }),
                               Act("send", [](Rig& r) { r.Connection.Send("HELLO\r\n"); }),
                               Act("room again",
                                   [](Rig& r) {
                                       // The first three bytes, "HEL", went out in Send. WriteStep
                                       // has to go on at the fourth; starting over would give
                                       // "HELHELLO".
                                       r.Device.Room = 100;
                                       r.Connection.WriteStep();
                                   }),
                               Check("all out in order",
                                     [](Rig& r) { EXPECT_EQ(r.Device.Output, "HELLO\r\n"); }),
                               Is(TState::Connected, "")})},
        Row{"a send on an unplugged device says how much went",
            Join(Connected(), {Act("hang up, send",
                                   [](Rig& r) {
                                       // No read follows the hang-up, so the send is the first to
                                       // meet the error. It reports its own failure and leaves the
                                       // state Connected; the next ReadStep is what starts the
                                       // wait for the adapter.
                                       r.Device.HungUp = true;
                                       r.Connection.Send("AT\r\n");
                                   }),
                               Is(TState::Connected, "Sent 0 of 4 bytes: I/O error (5)"),
                               Act("read", [](Rig& r) { r.Connection.ReadStep(); }),
                               Is(TState::WaitingForAdapter)})},
        Row{"a break waits for the output, then holds for its length",
            Join(Connected(),
                 {Act("unsent 2, break",
                      [](Rig& r) {
                          // FakeLink lowers Unsent by one at each query, so the queue empties
                          // through polling. A break set before that would garble characters still
                          // on their way out.
                          r.Device.Unsent = 2;
                          r.Connection.SendBreak(250ms);
                      }),
                  Check("no break while output waits",
                        [](Rig& r) { EXPECT_TRUE(r.Device.Log.empty()); }),
                  Wait(20ms),
                  Check("break on",
                        [](Rig& r) {
                            // ASSERT rather than EXPECT, because the next line indexes the log. It
                            // ends only this step; the row's later events still run.
                            ASSERT_EQ(r.Device.Log.size(), 1u);
                            EXPECT_EQ(r.Device.Log[0], "break on");
                        }),
                  Wait(250ms),
                  Check("break off",
                        [](Rig& r) {
                            ASSERT_EQ(r.Device.Log.size(), 2u);
                            EXPECT_EQ(r.Device.Log[1], "break off");
                        })})},
        Row{"disconnect drains the output before the close",
            Join(Connected(), {Act("unsent 3, disconnect",
                                   [](Rig& r) {
                                       // The queue needs several polls to empty, so the state
                                       // stays Disconnecting for a while even with no time passed.
                                       r.Device.Unsent = 3;
                                       r.Connection.Disconnect();
                                   }),
                               Is(TState::Disconnecting), Advance(0ms), Is(TState::Disconnecting),
                               Wait(50ms), Is(TState::Disconnected),
                               Check("closed once",
                                     [](Rig& r) {
                                         // FakeLink logs a close only while it is open, so exactly
                                         // one entry means that the port was closed once and that
                                         // no break was sent on the way.
                                         EXPECT_EQ(r.Device.Log, std::vector<std::string>{"close"});
                                     })})},
        Row{"a drain that never ends is bounded",
            Join(Connected(),
                 {Act("stuck queue, disconnect",
                      [](Rig& r) {
                          // One byte fewer per poll cannot empty this within the roughly one
                          // thousand polls of ten seconds, so only the time limit can end the
                          // drain: not yet at 9990 ms, but by 10010 ms.
                          r.Device.Unsent = 1000000;
                          r.Connection.Disconnect();
                      }),
                  Wait(9990ms), Is(TState::Disconnecting), Wait(20ms), Is(TState::Disconnected)})},
        Row{"nothing is sent outside a connection",
            {Check("refused",
                   [](Rig& r) {
                       // The row has no connect before this, so there is no open port: Send must
                       // say no and not keep the bytes for later.
                       EXPECT_FALSE(r.Connection.Send("AT"));
                       EXPECT_EQ(r.Device.Output, "");
                   })}}),
    RowName);

// --- The device list ------------------------------------------------------------

// Fault 10: a burst of changes makes one rebuild, not one per change.
TEST(DeviceChanges, ABurstMakesOneRebuild) {
    Rig rig;
    for (int i = 0; i < 5000; ++i) {
        rig.Connection.DevicesChanged();
        // Time moves by 10 ms at every hundredth change, 500 ms in all. That is long enough for
        // the 200 ms quiet time to run out if changes did not restart it, and short enough to stay
        // below the one-second limit for endless changes.
        if (i % 100 == 0) {
            rig.Device.Now += 10ms;
            rig.Connection.Service();
        }
    }
    EXPECT_EQ(rig.Settled, 0);
    // The quiet time counts from the last change: at 199 ms nothing happens yet, and one more
    // millisecond makes the single rebuild.
    rig.Device.Now += 199ms;
    rig.Connection.Service();
    EXPECT_EQ(rig.Settled, 0);
    rig.Device.Now += 1ms;
    rig.Connection.Service();
    EXPECT_EQ(rig.Settled, 1);
    // A rebuild uses up the pending change; without a new one, five more seconds bring no second
    // rebuild.
    rig.Device.Now += 5s;
    rig.Connection.Service();
    EXPECT_EQ(rig.Settled, 1);
}

// Changes that never pause still rebuild the list now and then.
TEST(DeviceChanges, EndlessChurnRebuildsOncePerSecond) {
    Rig rig;
    for (int i = 0; i < 2000; ++i) { // 20 s, a change every 10 ms
        // With a change every 10 ms the 200 ms quiet time never comes, so these rebuilds can only
        // be due to the upper limit on waiting.
        rig.Connection.DevicesChanged();
        rig.Device.Now += 10ms;
        rig.Connection.Service();
    }
    // Twenty seconds give about twenty rebuilds. The range allows for where each one-second period
    // starts and for the 10 ms steps, yet still fails for no rebuilds at all or for one per
    // change.
    EXPECT_GE(rig.Settled, 18);
    EXPECT_LE(rig.Settled, 21);
}

} // namespace
