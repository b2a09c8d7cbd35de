#pragma once
// What the simulated device sends and when: numbered text lines, lines of
// named waveforms or bursts of every byte value, at an interval, at a
// steady byte rate or as fast as they are taken; and an answer to every
// line it receives.

#include "FakeDeviceOptions.h"

#include <chrono>
#include <cstddef>
#include <string>

class TFakeTraffic {
  public:
    using Clock = std::chrono::steady_clock;

    explicit TFakeTraffic(const TFakeDeviceOptions& options);

    // Starts the schedule and the pacing over, as at power-on.
    void Restart(Clock::time_point now);
    // Appends what is due by `now`. A device whose output nobody takes drops
    // what does not fit, as a UART without flow control does.
    void Produce(Clock::time_point now, std::string& output);
    // Appends "you sent: <line>" CR LF for each line ended by CR, LF or CR LF.
    void Answer(const char* data, size_t size, std::string& output);
    // How many pending bytes may be written now, and how many were.
    size_t Allowance(Clock::time_point now);
    void Sent(size_t bytes);
    // Milliseconds until there is more to produce or allowance to write;
    // -1 when only the monitor can change that.
    int MsUntilDue(Clock::time_point now, size_t pending) const;

  private:
    void AppendUnit(std::string& output);
    bool Streaming() const { return Options.Flood || Options.RateBytesPerS > 0; }

    TFakeDeviceOptions Options;
    unsigned Counter = 0;
    Clock::time_point NextTick;
    double Credit = 0; // bytes the rate allows now
    Clock::time_point LastRefill;
    std::string Line;     // received, not yet ended
    bool AfterCR = false; // an LF right after a CR ends nothing new
};
