#include "SpeedSearch.h"

#include <cmath>

namespace {

// A receiver at a half, third or quarter of the device's speed samples
// every second (third, fourth) bit, and now and then that passes for text;
// one at a multiple samples every bit several times and never does. So a
// speed that reads is confirmed by the multiples of it still untried.
constexpr int LargestMultiple = 4;

bool IsMultiple(int32_t of, int32_t speed) {
    const double ratio = static_cast<double>(speed) / of;
    const double whole = std::round(ratio);
    return whole >= 2 && whole <= LargestMultiple && std::abs(ratio - whole) <= 0.01 * ratio;
}

} // namespace

TSpeedSearch::TSpeedSearch(TSpeedSearchLine& line, TSpeedSearchPlan plan, Clock::time_point now)
    : Line(line), Plan(std::move(plan)), Tried(Plan.Trials.size(), false) {
    BeginNext(now);
}

std::optional<size_t> TSpeedSearch::NextTrial() {
    switch (Stage) {
    case TStage::Searching:
        for (size_t index = 0; index < Plan.Trials.size(); ++index)
            if (!Tried[index])
                return index;
        return std::nullopt;
    case TStage::CheckingAcm:
        if (Plan.Trials.size() > 1 && !Tried[1])
            return 1;
        return std::nullopt;
    case TStage::Confirming:
        for (size_t index = 0; index < Plan.Trials.size(); ++index)
            if (!Tried[index] && IsMultiple(Candidate, Plan.Trials[index]))
                return index;
        return std::nullopt;
    }
    return std::nullopt;
}

void TSpeedSearch::BeginNext(Clock::time_point now) {
    for (std::optional<size_t> next = NextTrial(); next; next = NextTrial()) {
        Trial = *next;
        Tried[Trial] = true;
        Current = Plan.Trials[Trial];
        if (SetSpeed(Current)) {
            Phase = TPhase::Settling;
            PhaseStart = now;
            Scorer = TTextScorer();
            // The first nudge ends whatever garbage earlier speeds left in
            // the device's input line; its answer comes while settling.
            if (!Plan.Nudge.empty())
                Line.Send(Plan.Nudge);
            return;
        }
    }
    // Nothing left to try at this stage.
    if (Stage == TStage::Searching)
        Finish(TSearchEnd::NothingReadable, Plan.OldSpeed);
    else if (Stage == TStage::CheckingAcm)
        Confirm(Candidate, now);
    else
        Finish(TSearchEnd::Found, Candidate);
}

void TSpeedSearch::Confirm(int32_t speed, Clock::time_point now) {
    Stage = TStage::Confirming;
    Candidate = speed;
    BeginNext(now);
}

TSpeedSearch::Clock::duration TSpeedSearch::SettleTime() const {
    if (Plan.Nudge.empty())
        return Settle;
    // Long enough for the answer to the first nudge to pass by.
    constexpr int64_t AnswerBits = 64 * 10;
    return Settle + std::chrono::microseconds(AnswerBits * 1000000 / Current);
}

bool TSpeedSearch::SetSpeed(int32_t speed) {
    const int32_t actual = Line.ApplySpeed(speed);
    const double off = std::abs(static_cast<double>(actual) - speed) / speed;
    Applied = actual > 0 && off <= SpeedTolerance ? speed : 0;
    return Applied != 0;
}

std::optional<uint64_t> TSpeedSearch::ErrorsSinceListening() {
    const std::optional<uint64_t> now = Line.CountedErrors();
    if (!now || !ErrorBase || *now < *ErrorBase)
        return std::nullopt;
    return *now - *ErrorBase;
}

void TSpeedSearch::Tick(Clock::time_point now) {
    if (!Running())
        return;
    if (Phase == TPhase::Settling) {
        if (now - PhaseStart < SettleTime())
            return;
        Phase = TPhase::Listening;
        PhaseStart = now;
        ErrorBase = Line.CountedErrors();
        if (!Plan.Nudge.empty())
            Line.Send(Plan.Nudge);
    }
    const bool over = now - PhaseStart >= Plan.Listen;
    Conclude(Judge(Scorer.Score(), ErrorsSinceListening(), over), now);
}

void TSpeedSearch::Feed(std::string_view bytes, Clock::time_point now) {
    Tick(now);
    if (!Running() || Phase != TPhase::Listening)
        return;
    Scorer.Add(bytes);
    Conclude(Judge(Scorer.Score(), ErrorsSinceListening(), false), now);
}

void TSpeedSearch::Conclude(TVerdict verdict, Clock::time_point now) {
    if (verdict == TVerdict::Undecided || !Running())
        return;
    const bool readable = verdict == TVerdict::Readable;
    switch (Stage) {
    case TStage::Searching:
        if (!readable) {
            BeginNext(now);
        } else if (Plan.AcmDevice && Trial == 0) {
            // A second speed tells a device that ignores the speed from a
            // bridge to a real UART.
            Stage = TStage::CheckingAcm;
            Candidate = Current;
            BeginNext(now);
        } else {
            Confirm(Current, now);
        }
        return;
    case TStage::CheckingAcm:
        if (readable)
            Finish(TSearchEnd::IgnoresSpeed, Plan.OldSpeed);
        else
            Confirm(Candidate, now);
        return;
    case TStage::Confirming:
        // The faster speed reads too: the device runs at it (or faster still).
        if (readable)
            Confirm(Current, now);
        else
            BeginNext(now);
        return;
    }
}

void TSpeedSearch::Finish(TSearchEnd end, int32_t speed) {
    End = end;
    Current = speed;
    if (Applied != speed)
        SetSpeed(speed);
}

void TSpeedSearch::Stop() {
    if (Running())
        Finish(TSearchEnd::Stopped, Plan.OldSpeed);
}

std::string TSpeedSearch::Reason() const {
    switch (End) {
    case TSearchEnd::Running:
        return "Finding speed: " + std::to_string(Current) + "...";
    case TSearchEnd::Found:
        return "Speed found: " + std::to_string(Current);
    case TSearchEnd::IgnoresSpeed:
        return "Speed found: any - this device ignores the speed";
    case TSearchEnd::NothingReadable:
        return "No speed gave readable text";
    case TSearchEnd::Stopped:
        break;
    }
    return "";
}
