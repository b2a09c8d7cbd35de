// The search on a simulated line and device, its time injected: which
// speeds it sets in which order, where it ends, what it says, how long it
// takes, and that it puts the line back when it finds nothing or is stopped.

#include "SpeedSearch.h"
#include "SpeedTrials.h"
#include "UartResample.h"

#include <gtest/gtest.h>

#include <map>

using namespace std::chrono_literals;

namespace {

using Clock = TSpeedSearch::Clock;

// A line whose driver may refuse or round speeds and may count errors.
class FakeLine : public TSpeedSearchLine {
  public:
    // Held at 0 until set from outside: RunSearch puts it at OldSpeed before the search starts, so
    // a refusal on the first trial would leave the line there.
    int32_t Speed = 0;
    std::vector<int32_t> Applied;
    std::vector<std::string> Sent;
    std::map<int32_t, int32_t> Rounded; // asked for, then set; 0 refuses (the speed stays)
    bool Counts = false;
    uint64_t Errors = 0;

    // The request is recorded before the driver's answer is worked out, so a refused speed still
    // shows up in Applied. With {74880, 74900} a request for 74880 returns 74900; with {74880, 0}
    // it returns whatever speed the line had before, which is how the caller can tell a refusal.
    int32_t ApplySpeed(int32_t speed) override {
        Applied.push_back(speed);
        const auto rounded = Rounded.find(speed);
        if (rounded == Rounded.end())
            Speed = speed;
        else if (rounded->second != 0)
            Speed = rounded->second;
        return Speed;
    }
    void Send(const std::string& bytes) override { Sent.push_back(bytes); }
    // No value means a driver that does not count, which differs from a count of 0. Errors is a
    // running total over the whole run and is not reset when the speed changes, so a search has to
    // judge a trial by the growth since that trial began.
    std::optional<uint64_t> CountedErrors() override {
        return Counts ? std::optional<uint64_t>(Errors) : std::nullopt;
    }
};

enum class Kind {
    Uart,        // runs at its speed
    SpeedBlind,  // a USB-native CDC-ACM device
    AnswersOnly, // silent until it receives a line ending at its speed
    AlsoAtHalf,  // a receiver at half its speed happens to read text too
    Silent,
};

// Every is the gap between two printed lines; the default 20 ms is four steps of the simulation.
// AnswersOnly and Silent print nothing by themselves, so it has no effect on them.
struct Device {
    Kind Is = Kind::Uart;
    int32_t Speed = 115200;
    std::chrono::milliseconds Every = 20ms;
};

struct Row {
    const char* Name;
    Device Board;
    bool Acm = false;
    bool Nudge = false;
    std::map<int32_t, int32_t> Rounded;
    bool Counts = false;
    TSearchEnd End;
    int32_t Speed;            // found, or the speed the line is back at
    std::vector<int32_t> Set; // every speed set, in order; empty: not checked
};

// Owns the line so that the speeds set and bytes sent can still be read after the search is gone.
// Search points at a local of RunSearch and is valid during its loop alone.
struct SearchRun {
    FakeLine Line;
    std::chrono::milliseconds Took{};
    std::string LastTrialReason;
    TSpeedSearch* Search = nullptr;
};

constexpr int32_t OldSpeed = 57600;

// Steps of 5 ms; the device's bytes reach the line at whatever speed it runs.
void RunSearch(const Row& row, SearchRun& run,
               const std::function<bool(Clock::duration)>& stopAt = {}) {
    // The line is prepared before the search is built, because the search holds a reference to it
    // from construction on.
    run.Line.Rounded = row.Rounded;
    run.Line.Counts = row.Counts;
    run.Line.Speed = OldSpeed;
    // Time is a plain value starting at the clock's epoch and moved by the loop; nothing sleeps,
    // so a simulated minute costs little real time.
    const Clock::time_point start{};
    TSpeedSearch search(run.Line,
                        {TrialSpeeds(row.Acm), OldSpeed, row.Acm, row.Nudge ? "\r\n" : ""}, start);
    run.Search = &search;
    // Index of the first sent item the device has not yet dealt with.
    size_t answered = 0;
    int line = 0;
    auto nextLine = start + row.Board.Every;
    // The 60 s limit turns a search that never ends into a failed Running() check below instead of
    // a hung test.
    for (auto now = start; search.Running() && now - start < 60s; now += 5ms) {
        run.LastTrialReason = search.Reason();
        // Asked before this step's bytes and Tick, so the callback sees the search as the previous
        // step left it, and still running. Stopping leaves the loop at once, so Took keeps the
        // time of the last full step.
        if (stopAt && stopAt(now - start)) {
            search.Stop();
            break;
        }
        std::string said;
        if (now >= nextLine && row.Board.Is != Kind::AnswersOnly && row.Board.Is != Kind::Silent) {
            said = "tick " + std::to_string(++line) + "\r\n";
            nextLine += row.Board.Every;
        }
        // Bytes sent in one step are answered in the next, at the speed the line has by then. The
        // index advances even on a mismatch: a nudge sent to a 74880 board while the line is at
        // 115200 is lost, not answered later.
        for (; answered < run.Line.Sent.size(); ++answered)
            if (row.Board.Is == Kind::AnswersOnly && run.Line.Speed == row.Board.Speed)
                said += "you sent: \r\n";
        if (!said.empty()) {
            // In these cases the bytes are resampled from the line's own speed and so arrive
            // intact. AlsoAtHalf with a 460800 board does this at 230400, since 230400 * 2 =
            // 460800; at 460800 itself the normal path reads correctly anyway.
            const bool alike =
                row.Board.Is == Kind::SpeedBlind ||
                (row.Board.Is == Kind::AlsoAtHalf && run.Line.Speed * 2 == row.Board.Speed);
            const int32_t from = alike ? run.Line.Speed : row.Board.Speed;
            const auto sampled = ResampleUart(said, from, run.Line.Speed);
            // Counted before Feed, so that a search asking for the count while handling these
            // bytes already finds their errors in it.
            for (const TSampledByte& byte : sampled)
                run.Line.Errors += byte.FramingError ? 1 : 0;
            // With input checking off, damaged bytes arrive as ordinary garbage, not as NULs, and
            // the judgement has to come from the text or the error count.
            search.Feed(DeliverSampled(sampled, false, false), now);
        }
        // Runs on every step, bytes or not: a silent device never causes a Feed, so Tick is the
        // sole way such a trial can time out.
        search.Tick(now);
        run.Took = std::chrono::duration_cast<std::chrono::milliseconds>(now - start);
    }
    EXPECT_FALSE(search.Running()) << row.Name;
    EXPECT_EQ(search.Outcome(), row.End) << row.Name;
    EXPECT_EQ(search.Speed(), row.Speed) << row.Name;
    // The search reports the speed it asked for, while the line holds what the driver made of it:
    // 74880 is found, but the line must be at 74900. A row must not end at a speed mapped to 0, as
    // 0 would then be the expected line speed.
    const auto rounded = row.Rounded.find(row.Speed);
    EXPECT_EQ(run.Line.Speed, rounded == row.Rounded.end() ? row.Speed : rounded->second)
        << row.Name << ": the line stays where it ends";
    if (!row.Set.empty()) {
        EXPECT_EQ(run.Line.Applied, row.Set) << row.Name;
    }
    // Cleared before the local search is destroyed, so no caller is left with a dangling pointer.
    run.Search = nullptr;
}

// The result includes `last`; a speed that is not among the trials gives the whole list.
std::vector<int32_t> TrialsUpTo(int32_t last, bool acm = false) {
    std::vector<int32_t> speeds;
    for (const int32_t speed : TrialSpeeds(acm)) {
        speeds.push_back(speed);
        if (speed == last)
            break;
    }
    return speeds;
}

// Takes its list by value, so appending leaves the caller's copy, such as `all`, unchanged.
std::vector<int32_t> Then(std::vector<int32_t> speeds, int32_t last) {
    speeds.push_back(last);
    return speeds;
}

// On a ttyACM device, readable text at 115200 is first tested at 9600. If that reads too, the
// speed is ignored and 57600 is restored; if not, the untried multiples 230400 and 460800 follow,
// then 115200 is set again.
TEST(SpeedSearch, EndsWhereTheDeviceReads) {
    const std::vector<int32_t> all = TrialSpeeds(false);
    // `more` holds what follows the first speed that reads. For 250000 that is 500000 and 1000000,
    // which must fail, then 250000 again. 74880 has no such entries, because no trial speed lies
    // at two, three or four times it.
    const auto upTo = [](int32_t last, std::vector<int32_t> more = {}) {
        std::vector<int32_t> speeds = TrialsUpTo(last);
        speeds.insert(speeds.end(), more.begin(), more.end());
        return speeds;
    };
    using enum Kind;
    using enum TSearchEnd;
    // clang-format off
    const Row rows[] = {
        // Every speed that reads is confirmed by its untried multiples.
        {"first trial", {Uart, 115200}, false, false, {}, false, Found, 115200,
         {115200, 230400, 460800, 115200}},
        {"text at half the speed too", {AlsoAtHalf, 460800}, false, false, {}, false, Found, 460800,
         upTo(230400, {460800, 921600, 460800})},
        {"ESP8266 boot speed", {Uart, 74880}, false, false, {}, false, Found, 74880, upTo(74880)},
        {"fast ARM console", {Uart, 1500000}, false, false, {}, false, Found, 1500000,
         upTo(1500000)},
        {"slowest", {Uart, 1200}, false, false, {}, false, Found, 1200, all},
        {"a line a second", {Uart, 74880, 1000ms}, false, false, {}, false, Found, 74880,
         upTo(74880)},
        {"errors of earlier trials do not count", {Uart, 74880}, false, false, {}, true, Found, 74880,
         upTo(74880)},
        {"a driver that rounds a little", {Uart, 74880}, false, false, {{74880, 74900}}, false, Found,
         74880, upTo(74880)},
        // ch341 keeps the old rate without a word: the trial is skipped.
        {"a refused speed is skipped", {Uart, 250000}, false, false, {{74880, 0}}, false, Found,
         250000, upTo(250000, {500000, 1000000, 250000})},
        {"nothing but silence", {Silent}, false, false, {}, false, NothingReadable, OldSpeed,
         Then(all, OldSpeed)},
        {"a speed no trial has", {Uart, 31250}, false, false, {}, false, NothingReadable, OldSpeed,
         Then(all, OldSpeed)},
        {"silent until spoken to, not nudged", {AnswersOnly, 74880}, false, false, {}, false,
         NothingReadable, OldSpeed, {}},
        {"silent until spoken to, nudged", {AnswersOnly, 74880}, false, true, {}, false, Found, 74880,
         upTo(74880)},
        // A USB-native board: a second speed confirms, then the old one is back.
        {"CDC-ACM ignoring the speed", {SpeedBlind}, true, false, {}, false, IgnoresSpeed,
         OldSpeed, {115200, 9600, OldSpeed}},
        // A CDC-ACM bridge to a real UART (an Uno's 16U2) runs at the speed.
        {"CDC-ACM bridge at the first speed", {Uart, 115200}, true, false, {}, false, Found, 115200,
         {115200, 9600, 230400, 460800, 115200}},
        {"CDC-ACM never at 1200", {Uart, 1200}, true, false, {}, false, NothingReadable, OldSpeed,
         Then(TrialSpeeds(true), OldSpeed)},
    };
    // clang-format on
    for (const Row& row : rows) {
        // A fresh run for each row, so that applied speeds, sent bytes and the error total do not
        // carry over.
        SearchRun run;
        RunSearch(row, run);
        if (row.Nudge) {
            EXPECT_FALSE(run.Line.Sent.empty()) << row.Name;
            for (const std::string& sent : run.Line.Sent)
                EXPECT_EQ(sent, "\r\n") << row.Name;
        } else {
            EXPECT_TRUE(run.Line.Sent.empty()) << row.Name << ": nothing is sent unless nudging";
        }
        // Printed for comparison by eye; no limit is checked here.
        std::printf("%-40s %6lld ms\n", row.Name, static_cast<long long>(run.Took.count()));
    }
}

TEST(SpeedSearch, SaysWhatItDoes) {
    const struct {
        Row Case;
        std::string Said;
    } cases[] = {
        {{"found", {Kind::Uart, 74880}, false, false, {}, false, TSearchEnd::Found, 74880, {}},
         "Speed found: 74880"},
        {{"any",
          {Kind::SpeedBlind},
          true,
          false,
          {},
          false,
          TSearchEnd::IgnoresSpeed,
          OldSpeed,
          {}},
         "Speed found: any - this device ignores the speed"},
        {{"none",
          {Kind::Silent},
          false,
          false,
          {},
          false,
          TSearchEnd::NothingReadable,
          OldSpeed,
          {}},
         "No speed gave readable text"},
    };
    for (const auto& c : cases) {
        SearchRun run;
        std::string said;
        // Returning false lets the search run to its end, while each call overwrites the text.
        // What remains is the message of the last step that began with the search still running,
        // hence the progress form checked below.
        RunSearch(c.Case, run, [&](Clock::duration) {
            if (run.Search)
                said = run.Search->Reason();
            return false;
        });
        EXPECT_TRUE(said.starts_with("Finding speed: ") && said.ends_with("...")) << said;
    }
    // No Tick is given here: the message must name the first trial as soon as the search is
    // constructed.
    for (const auto& c : cases) {
        FakeLine line;
        TSpeedSearch search(line, {TrialSpeeds(false), OldSpeed, c.Case.Acm, ""},
                            Clock::time_point{});
        EXPECT_EQ(search.Reason(), "Finding speed: 115200...");
    }
}

// The 3 s mark depends on how long a silent trial lasts: two must have ended by then and the third
// must still be running. If trial times change, this moment has to be chosen again.
TEST(SpeedSearch, StoppingPutsTheOldSpeedBack) {
    Row row{"stopped", {Kind::Silent}, false, false, {}, false, TSearchEnd::Stopped, OldSpeed, {}};
    SearchRun run;
    RunSearch(row, run, [](Clock::duration elapsed) { return elapsed >= 3s; });
    EXPECT_EQ(run.Line.Applied.back(), OldSpeed);
    // The exact list also shows that Stop sets no speed when the line is already at the old one;
    // checking the last entry alone would accept a repeated 57600.
    EXPECT_EQ(run.Line.Applied, (std::vector<int32_t>{115200, 9600, 57600}))
        << "three trials began in 3 s, the third at the old speed needs no change back";
}

} // namespace
