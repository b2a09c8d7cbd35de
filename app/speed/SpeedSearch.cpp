#include "SpeedSearch.h"

#include <cmath>

TSpeedSearch::TSpeedSearch(TSpeedSearchLine& line, TSpeedSearchPlan plan, Clock::time_point now)
    : Line(line), Plan(std::move(plan)) {
    BeginTrial(0, now);
}

void TSpeedSearch::BeginTrial(size_t index, Clock::time_point now) {
    for (Trial = index; Trial < Plan.Trials.size(); ++Trial) {
        Current = Plan.Trials[Trial];
        if (SetSpeed(Current))
            break;
    }
    if (Trial >= Plan.Trials.size()) {
        if (CheckingFirst)
            Finish(TSearchEnd::Found, Plan.Trials.front());
        else
            Finish(TSearchEnd::NothingReadable, Plan.OldSpeed);
        return;
    }
    Phase = TPhase::Settling;
    PhaseStart = now;
    Scorer = TTextScorer();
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
        if (now - PhaseStart < Settle)
            return;
        Phase = TPhase::Listening;
        PhaseStart = now;
        ErrorBase = Line.CountedErrors();
        if (!Plan.Nudge.empty())
            Line.Send(Plan.Nudge);
    }
    const bool over = now - PhaseStart >= Listen;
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
    if (CheckingFirst) {
        // The second speed reads too: the speed makes no difference.
        if (verdict == TVerdict::Readable)
            Finish(TSearchEnd::IgnoresSpeed, Plan.OldSpeed);
        else
            Finish(TSearchEnd::Found, Plan.Trials.front());
        return;
    }
    if (verdict == TVerdict::Unreadable) {
        BeginTrial(Trial + 1, now);
        return;
    }
    if (Plan.AcmDevice && Trial == 0 && Plan.Trials.size() > 1) {
        CheckingFirst = true;
        BeginTrial(1, now);
        return;
    }
    Finish(TSearchEnd::Found, Current);
}

bool TSpeedSearch::SetSpeed(int32_t speed) {
    const int32_t actual = Line.ApplySpeed(speed);
    const double off = std::abs(static_cast<double>(actual) - speed) / speed;
    Applied = actual > 0 && off <= SpeedTolerance ? speed : 0;
    return Applied != 0;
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
