#pragma once
// Finding an unknown line speed on the open line: each speed in turn is set
// (nothing else of the frame changes), what arrives is judged, and the first
// readable speed is kept; otherwise the line goes back to the speed it had.
// Time comes in with every call, so a table of events drives it in tests.

#include "TextJudge.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The open line as the search drives it; the port stays open throughout,
// since reopening moves DTR and RTS and resets many boards.
class TSpeedSearchLine {
  public:
    virtual ~TSpeedSearchLine() = default;
    // Sets `speed`, the rest of the frame kept, and returns the speed the
    // line then runs at as the driver reports it; 0 when it was refused.
    virtual int32_t ApplySpeed(int32_t speed) = 0;
    virtual void Send(const std::string& bytes) = 0;
    // Framing and parity errors the driver counted so far; none where it
    // keeps no counts (a pty, most USB adapters).
    virtual std::optional<uint64_t> CountedErrors() = 0;
};

struct TSpeedSearchPlan {
    std::vector<int32_t> Trials;
    int32_t OldSpeed = 0;
    // A CDC-ACM device usually ignores the speed.
    bool AcmDevice = false;
    // Sent at each speed before listening, for devices silent until spoken
    // to; empty to only listen. It goes twice: once as the speed changes,
    // to end the line that wrong speeds garbled in the device's input, once
    // when the answer to that has passed, to ask for a clean one.
    std::string Nudge;
    // How long each speed is listened to at most: long enough for a device
    // that reports once a second to say one line. Clear garbage or clear
    // text ends a trial sooner.
    std::chrono::milliseconds Listen{1200};
};

enum class TSearchEnd { Running, Found, IgnoresSpeed, NothingReadable, Stopped };

class TSpeedSearch {
  public:
    using Clock = std::chrono::steady_clock;

    // Bytes that come this soon after a change were mostly sent or queued
    // at the speed before (an adapter's latency timer holds them ~16 ms).
    static constexpr auto Settle = std::chrono::milliseconds(50);
    // A driver that rounds a speed by more than a UART tolerates, or keeps
    // the old one, has not set the speed asked for.
    static constexpr double SpeedTolerance = 0.03;

    // Starts at once with the first trial.
    TSpeedSearch(TSpeedSearchLine& line, TSpeedSearchPlan plan, Clock::time_point now);

    // Bytes as they were read.
    void Feed(std::string_view bytes, Clock::time_point now);
    // Moves on with time; call it often (every few tens of ms).
    void Tick(Clock::time_point now);
    // Ends a running search, the line back at the speed it had.
    void Stop();

    bool Running() const { return End == TSearchEnd::Running; }
    TSearchEnd Outcome() const { return End; }
    // The speed under trial, or the one found.
    int32_t Speed() const { return Current; }
    // What the status says now; empty once stopped.
    std::string Reason() const;

  private:
    enum class TPhase { Settling, Listening };
    // Looking through the trials; on a CDC-ACM device, checking whether the
    // first speed that read makes a difference; confirming a speed that read
    // by its multiples.
    enum class TStage { Searching, CheckingAcm, Confirming };

    std::optional<size_t> NextTrial();
    Clock::duration SettleTime() const;
    // Sets the next speed this stage tries, or ends the stage.
    void BeginNext(Clock::time_point now);
    void Confirm(int32_t speed, Clock::time_point now);
    // True when the line took the speed (within the tolerance).
    bool SetSpeed(int32_t speed);
    void Conclude(TVerdict verdict, Clock::time_point now);
    void Finish(TSearchEnd end, int32_t speed);
    std::optional<uint64_t> ErrorsSinceListening();

    TSpeedSearchLine& Line;
    TSpeedSearchPlan Plan;
    std::vector<bool> Tried;
    TSearchEnd End = TSearchEnd::Running;
    TStage Stage = TStage::Searching;
    size_t Trial = 0;
    int32_t Current = 0;
    int32_t Candidate = 0; // the speed that read, while it is checked
    int32_t Applied = 0;   // the speed the line runs at, 0 when not known
    TPhase Phase = TPhase::Settling;
    Clock::time_point PhaseStart;
    TTextScorer Scorer;
    std::optional<uint64_t> ErrorBase;
};
