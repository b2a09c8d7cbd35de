// The receive loop's rules on a clock the test moves: when to read again,
// wait for the device alone, serve the window's events, or give up.

#include "ReceiveSession.h"

#include "BlockSerial.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace std::chrono_literals;

namespace {

using Action = TReceiveSession::TAction;

struct Event {
    std::chrono::milliseconds At; // since the session began
    enum { Read, EventsServed } What;
    std::string Bytes = {};
    int32_t Error = 9997;
    Action Expected = Action::ReadAgain;
    std::chrono::milliseconds Wait = 0ms;
};

TEST(ReceiveSession, DecidesFromTimeAndWhatTheReadGave) {
    const struct {
        const char* name;
        std::vector<Event> events;
    } cases[] = {
        {"idle line waits for events", {{0ms, Event::Read, "", 9997, Action::WaitForEvents}}},
        {"bytes: read again at once", {{0ms, Event::Read, "abc", 0, Action::ReadAgain}}},
        {"mid-stream: wait for the device until the slice ends",
         {{1ms, Event::EventsServed},
          {5ms, Event::Read, "abc", 0, Action::ReadAgain},
          {8ms, Event::Read, "", 9997, Action::WaitForDevice, 13ms}}},
        {"stream paused past the slice: serve events",
         {{1ms, Event::EventsServed},
          {5ms, Event::Read, "abc", 0, Action::ReadAgain},
          {26ms, Event::Read, "", 9997, Action::WaitForEvents}}},
        {"slice since events over: serve them even mid-stream",
         {{0ms, Event::EventsServed},
          {19ms, Event::Read, "abc", 0, Action::ReadAgain},
          {21ms, Event::Read, "", 9997, Action::WaitForEvents}}},
        {"vanished device, each way it says so",
         {{0ms, Event::Read, "", EIO, Action::DeviceGone},
          {1ms, Event::Read, "", ENXIO, Action::DeviceGone},
          {2ms, Event::Read, "", ENODEV, Action::DeviceGone}}},
        {"bytes before the error still count",
         {{0ms, Event::Read, "tail", EIO, Action::ReadAgain}}},
        {"interrupted or busy is not gone",
         {{0ms, Event::Read, "", EINTR, Action::WaitForEvents},
          {1ms, Event::Read, "", EAGAIN, Action::WaitForEvents}}},
    };
    for (const auto& c : cases) {
        std::string pending;
        TConsoleLines lines;
        TReceiveSession::Clock::time_point now{};
        std::vector<TReadMark> marks;
        TReceiveSession session(pending, marks, lines, nullptr, [&] { return now; });
        const auto start = now;
        std::string expectedPending;
        for (const Event& e : c.events) {
            now = start + e.At;
            if (e.What == Event::EventsServed) {
                session.EventsServed();
                continue;
            }
            const auto step = session.AfterRead(e.Bytes, e.Error);
            expectedPending += e.Bytes;
            EXPECT_EQ(step.Action, e.Expected) << c.name << " at " << e.At.count() << " ms";
            if (e.Expected == Action::WaitForDevice) {
                EXPECT_EQ(step.Wait, e.Wait) << c.name;
            }
        }
        EXPECT_EQ(pending, expectedPending) << c.name;
    }
}

TEST(ReceiveSession, EventsFallDueOneSliceAfterTheyWereServed) {
    std::string pending;
    TConsoleLines lines;
    TReceiveSession::Clock::time_point now{};
    std::vector<TReadMark> marks;
    TReceiveSession session(pending, marks, lines, nullptr, [&] { return now; });
    EXPECT_FALSE(session.EventsDue());
    now += TReceiveSession::EventSlice - 1ms;
    EXPECT_FALSE(session.EventsDue());
    now += 1ms;
    EXPECT_TRUE(session.EventsDue());
    session.EventsServed();
    EXPECT_FALSE(session.EventsDue());
}

// Under a stream the bytes waiting for the next refresh stay bounded: whole
// lines move on to the console, the unfinished one waits. A long list,
// which splits every line, takes them in small steps.
TEST(ReceiveSession, PendingBytesStayBoundedUnderAStream) {
    for (const auto& [limits, step] :
         {std::pair{TConsoleLines::ShortScrollback, TReceiveSession::PendingBytesLimit},
          std::pair{TConsoleLines::LongScrollback, TConsoleLines::LongAbsorbStep}}) {
        std::string pending;
        TConsoleLines lines;
        lines.SetLimits(limits);
        std::vector<TReadMark> marks;
        TReceiveSession session(pending, marks, lines);
        const std::string line = std::string(99, 'x') + "\n";
        size_t most = 0;
        for (size_t read = 0; read < 3 * TReceiveSession::PendingBytesLimit / line.size();
             ++read) {
            session.AfterRead(line, 0);
            most = std::max(most, pending.size());
        }
        session.AfterRead("unfinished", 0);
        EXPECT_LT(most, step + line.size());
        EXPECT_GE(most + line.size(), step);
        EXPECT_GT(lines.Count(), 0u);
        lines.Append(pending);
        EXPECT_EQ(lines[lines.Count() - 1], "unfinished");
        EXPECT_EQ(lines[lines.Count() - 2], std::string(99, 'x'));
    }
}

// Each read is marked with the wall-clock time it came, before any refresh,
// and goes to the log as it is.
TEST(ReceiveSession, MarksEachReadWithItsTimeAndLogsIt) {
    std::string pending;
    std::vector<TReadMark> marks;
    TConsoleLines lines;
    TReceiveLog log;
    ASSERT_TRUE(log.Start("/dev/null", false));
    int64_t wall = 1'700'000'000'000;
    TReceiveSession session(pending, marks, lines, &log, TReceiveSession::Clock::now,
                            [&] { return wall; });
    session.AfterRead("first", 0);
    wall += 100;
    session.AfterRead(" line\nsecond\n", 0);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].Offset, 0u);
    EXPECT_EQ(marks[1].Offset, 5u);
    EXPECT_EQ(marks[1].TimeMs - marks[0].TimeMs, 100);
    lines.Append(pending, marks);
    ASSERT_EQ(lines.Count(), 2u);
    EXPECT_EQ(lines[0], "first line");
    EXPECT_EQ(lines.TimeMs(0), 1'700'000'000'000);
    EXPECT_EQ(lines.TimeMs(1), 1'700'000'000'100);
}

TEST(ReceiveSession, AHungUpWaitMeansTheDeviceIsGone) {
    EXPECT_EQ(TReceiveSession::AfterWait(true), Action::DeviceGone);
    EXPECT_EQ(TReceiveSession::AfterWait(false), Action::ReadAgain);
}

} // namespace

// A view beside the console sees every read chunk in order, also those an
// early move hands to the console lines, and a removed view sees no more.
TEST(ReceiveSession, TapsSeeEveryChunkAsRead) {
    std::string pending;
    std::vector<TReadMark> marks;
    TConsoleLines lines;
    TReceiveTaps taps;
    std::string seen;
    const int handle = taps.Add([&](std::string_view bytes) { seen += bytes; });
    TReceiveSession session(pending, marks, lines);
    session.SetTaps(&taps);
    const std::string big(TReceiveSession::PendingBytesLimit, 'x');
    for (const std::string& chunk : {std::string("ab\r\n"), big, std::string("\n\0c", 3)})
        session.AfterRead(chunk, 0);
    session.AfterRead("", 9997);
    EXPECT_EQ(seen, "ab\r\n" + big + std::string("\n\0c", 3));
    taps.Remove(handle);
    session.AfterRead("more", 0);
    EXPECT_EQ(seen.size(), 4 + big.size() + 3);
}

// A running file transfer takes what it is given: neither the console nor
// the views see those bytes, and what it declines reaches both as before.
TEST(ReceiveSession, ADiversionKeepsItsBytesFromTheConsoleAndTheViews) {
    std::string pending;
    std::vector<TReadMark> marks;
    TConsoleLines lines;
    TReceiveTaps taps;
    std::string seen;
    taps.Add([&](std::string_view bytes) { seen += bytes; });
    bool transferRuns = false;
    std::string diverted;
    const TReceiveSession::TDiversion diversion = [&](std::string_view bytes) {
        if (transferRuns)
            diverted += bytes;
        return transferRuns;
    };
    TReceiveSession session(pending, marks, lines);
    session.SetTaps(&taps);
    session.SetDiversion(&diversion);
    session.AfterRead("before\n", 0);
    transferRuns = true;
    EXPECT_EQ(session.AfterRead("\x18\x18protocol", 0).Action, TReceiveSession::TAction::ReadAgain);
    transferRuns = false;
    session.AfterRead("after\n", 0);
    EXPECT_EQ(pending, "before\nafter\n");
    EXPECT_EQ(marks.size(), 2u);
    EXPECT_EQ(seen, "before\nafter\n");
    EXPECT_EQ(diverted, "\x18\x18protocol");
}

// A line at its pace hands over a packet at a time: the reader rests
// instead of waking for each. A flood's full reads, until the flood pauses,
// and a transfer's handshakes never wait for a rest.
TEST(ReceiveSession, RestsAfterASmallReadOnlyWhenNothingNeedsItAtOnce) {
    std::string pending;
    std::vector<TReadMark> marks;
    TConsoleLines lines;
    TReceiveSession::Clock::time_point now{};
    bool transferRuns = false;
    const TReceiveSession::TDiversion diversion = [&](std::string_view) { return transferRuns; };
    TReceiveSession session(pending, marks, lines, nullptr, [&] { return now; });
    session.SetDiversion(&diversion);
    const std::string packet(64, 'p');
    const std::string full(TReceiveSession::PaceReadBytes, 'f');

    EXPECT_EQ(session.AfterRead(packet, 0).Action, Action::ReadAgain) << "no rest set";
    session.SetRest(7ms);
    const auto rest = session.AfterRead(packet, 0);
    EXPECT_EQ(rest.Action, Action::Rest);
    EXPECT_EQ(rest.Wait, 7ms);
    transferRuns = true;
    EXPECT_EQ(session.AfterRead(packet, 0).Action, Action::ReadAgain) << "a transfer reads on";
    transferRuns = false;

    EXPECT_EQ(session.AfterRead(full, 0).Action, Action::ReadAgain) << "a flood reads on";
    now += 2ms;
    EXPECT_EQ(session.AfterRead(packet, 0).Action, Action::ReadAgain)
        << "a small read within a flood must not rest: the flood would wait";
    now += 5ms;
    EXPECT_EQ(session.AfterRead("", SerialCode::Timeout).Action, Action::WaitForDevice);
    now += TReceiveSession::EventSlice;
    EXPECT_EQ(session.AfterRead("", SerialCode::Timeout).Action, Action::WaitForEvents);
    EXPECT_EQ(session.AfterRead(packet, 0).Action, Action::Rest) << "the flood paused: rest again";

    EXPECT_EQ(session.AfterRead("", EIO).Action, Action::DeviceGone);
    EXPECT_EQ(pending, packet + packet + full + packet + packet) << "a rest keeps every byte";
}

// A session on a clock the test moves, resting as long as only the console
// waits for its bytes.
struct ClockedSession {
    ClockedSession() { Session.SetRest(TReceiveSession::LongestRest); }
    std::string Pending;
    std::vector<TReadMark> Marks;
    TConsoleLines Lines;
    TReceiveSession::Clock::time_point Now{};
    TReceiveSession Session{Pending, Marks, Lines, nullptr, [this] { return Now; }};
};

// Whether a stream is a flood is judged by what a rest would gather at the
// rate each slice brings, not by a pause: a line at its pace never pauses
// for a slice, yet one read after the window was held comes full; and a
// USB-native device may send faster than the speed its rest is made for.
TEST(ReceiveSession, AFloodEndsWhenASliceBringsLessThanAFullRead) {
    const size_t full = TReceiveSession::PaceReadBytes;
    const struct {
        const char* name;
        size_t first;  // one read, as after the window was held
        size_t packet; // then a packet every `gap`, for 200 ms
        std::chrono::milliseconds gap;
        bool restsAtLast;
    } cases[] = {
        {"a line at its pace", 64, 64, 5ms, true},
        {"a line at its pace after a late full read", 4 * full, 64, 5ms, true},
        {"a line at its pace after a late full read, packet by packet", full, 16, 1ms, true},
        {"a flood of full reads", full, full, 2ms, false},
        {"a flood in small reads after a full one", full, full / 3, 5ms, false},
        {"a USB-native device sending faster than its line's speed", full, 256, 5ms, false},
    };
    for (const auto& c : cases) {
        ClockedSession s;
        s.Session.AfterRead(std::string(c.first, 'f'), 0);
        std::vector<Action> last;
        for (auto t = c.gap; t <= 200ms; t += c.gap) {
            s.Now += c.gap;
            last.push_back(s.Session.AfterRead(std::string(c.packet, 'p'), 0).Action);
        }
        const Action expected = c.restsAtLast ? Action::Rest : Action::ReadAgain;
        // Two slices to tell, at most.
        const size_t settled = static_cast<size_t>(2 * TReceiveSession::EventSlice / c.gap) + 1;
        for (size_t i = settled; i < last.size(); ++i)
            EXPECT_EQ(last[i], expected) << c.name << ", read " << i;
    }
}

// A burst after a pause may come at any rate: its first rest is a slice at
// most, and rests grow to the longest once a slice has shown the pace.
TEST(ReceiveSession, TheFirstRestAfterAPauseIsASliceAtMost) {
    ClockedSession s;
    const std::string packet(64, 'p');
    const auto restAfterPacketAt = [&](std::chrono::milliseconds at) {
        s.Now = TReceiveSession::Clock::time_point{} + at;
        const auto step = s.Session.AfterRead(packet, 0);
        EXPECT_EQ(step.Action, Action::Rest) << at.count() << " ms";
        return step.Wait;
    };
    EXPECT_LE(restAfterPacketAt(1000ms), TReceiveSession::EventSlice) << "first packet";
    EXPECT_EQ(restAfterPacketAt(1020ms), TReceiveSession::LongestRest) << "a slice at a pace";
    EXPECT_EQ(restAfterPacketAt(1120ms), TReceiveSession::LongestRest) << "still at a pace";
    s.Now += TReceiveSession::LongestRest;
    EXPECT_EQ(s.Session.AfterRead("", SerialCode::Timeout).Action, Action::WaitForEvents);
    EXPECT_LE(restAfterPacketAt(5000ms), TReceiveSession::EventSlice) << "after the pause";
}

// At any speed, what a rest lets pile up stays within what the kernel
// holds for us: the rest is never longer than 2 KiB of the line's bytes,
// nor than the longest asked for.
TEST(ReceiveSession, ARestNeverOutlastsWhatTheKernelHolds) {
    for (const auto longest : {TReceiveSession::EventSlice, TReceiveSession::LongestRest})
        for (const int32_t speed :
             {0, 50, 300, 9600, 115200, 230400, 921600, 1000000, 3000000, 12000000, 2147483647}) {
            const auto rest = TReceiveSession::RestForSpeed(speed, longest);
            EXPECT_GE(rest, 1ms) << speed;
            EXPECT_LE(rest, longest) << speed;
            if (speed > 0) {
                const double bytesMeanwhile =
                    speed / 10.0 * static_cast<double>(rest.count()) / 1000;
                EXPECT_LE(bytesMeanwhile, 2048 + speed / 10.0 / 1000) << speed;
                // Within the bound a pace read is told from a flood's.
                EXPECT_LE(bytesMeanwhile, TReceiveSession::PaceReadBytes + speed / 10.0 / 1000)
                    << speed;
            }
        }
    EXPECT_EQ(TReceiveSession::RestForSpeed(115200, TReceiveSession::LongestRest),
              TReceiveSession::LongestRest)
        << "a rest at 115200 bit/s gathers about 1 KiB";
}
