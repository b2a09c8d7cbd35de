#pragma once
// The receive loop's rules, apart from the window: where read bytes go, how
// long to wait for the device alone, when the window's events are due, and
// when the device is gone.

#include "ConsoleLines.h"
#include "ReceiveLog.h"
#include "ReceiveTaps.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class TReceiveSession {
  public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;
    // Local wall-clock time in ms since the epoch, for the lines' timestamps.
    using WallNow = std::function<int64_t()>;
    static int64_t SystemWallMs();

    // The longest the window's events wait while bytes keep coming.
    static constexpr std::chrono::milliseconds EventSlice{20};
    // Past this many pending bytes at most, finished lines move on to the
    // console before the next refresh, so what waits stays bounded under a
    // stream; the console's list says how many it takes best at once.
    static constexpr size_t PendingBytesLimit = 1024 * 1024;

    // The most a rest lets a line bring at its speed: half the 4 KiB a
    // tty's read queue holds before the driver's buffers have to take the
    // rest.
    static constexpr size_t RestBytes = 2048;
    // The longest rest when only the console waits for the bytes: it shows
    // them at its next refresh anyway. When the read's time is shown, or a
    // live view waits, rests end within a slice.
    static constexpr std::chrono::milliseconds LongestRest{100};

    // A read smaller than this found the queue nearly empty: the device
    // sends no faster than its speed, as a line at its pace does. One as
    // large means a flood (a pty, a network port or a USB-native device
    // may send faster than its speed): no rests until the bytes come slowly
    // enough that a rest would gather fewer than that again.
    static constexpr size_t PaceReadBytes = RestBytes;

    enum class TAction {
        ReadAgain,     // bytes came: more are likely queued
        Rest,          // a line's pace: read again after Wait, not on every packet
        WaitForDevice, // mid-stream: wait for the device alone, for Wait
        WaitForEvents, // idle: sleep until the device, the user or a timer
        DeviceGone,    // the device vanished: end the connection
    };
    struct TStep {
        TAction Action;
        std::chrono::milliseconds Wait{0};
    };

    // Read bytes wait in `pending` with a mark of when each read came in
    // `marks`, and go to `log` as they are read.
    TReceiveSession(std::string& pending, std::vector<TReadMark>& marks, TConsoleLines& lines,
                    TReceiveLog* log = nullptr, Now now = Clock::now,
                    WallNow wallNow = SystemWallMs);

    // One read's outcome: its bytes (kept in `pending`) and the port's
    // LastError after it.
    TStep AfterRead(std::string_view chunk, int32_t error);
    // A wait found the line hung up (an unplugged adapter polls as hung up).
    static TAction AfterWait(bool hungUp) {
        return hungUp ? TAction::DeviceGone : TAction::ReadAgain;
    }

    // How long to rest after a small read: what the line's speed takes to
    // bring RestBytes, `longest` at most. Zero never rests.
    void SetRest(std::chrono::milliseconds rest) { RestFor = rest; }
    static std::chrono::milliseconds RestForSpeed(int32_t bitsPerSecond,
                                                  std::chrono::milliseconds longest);

    // True once a slice has passed since the window's events were served.
    bool EventsDue() const;
    void EventsServed();

    // Views beside the console get each chunk as it is read.
    void SetTaps(const TReceiveTaps* taps) { Taps = taps; }
    // While a file transfer runs it takes what is read, instead of the
    // console: true when it took the chunk. The log still gets every byte.
    using TDiversion = std::function<bool(std::string_view bytes)>;
    void SetDiversion(const TDiversion* diversion) { Divert = diversion; }

  private:
    std::string& Pending;
    std::vector<TReadMark>& Marks;
    TConsoleLines& Lines;
    TReceiveLog* Log;
    const TReceiveTaps* Taps = nullptr;
    const TDiversion* Divert = nullptr;
    Now Clock_;
    WallNow WallClock;
    std::chrono::milliseconds RestFor{0};
    // Whether the bytes come faster than a rest may gather them.
    void JudgeFlood(size_t bytes, Clock::time_point now);

    bool Flooding = false; // a full read came, and no slice since came at a pace
    bool PaceSeen = false; // the last slice brought bytes at a pace
    Clock::time_point SliceStart;
    size_t SliceBytes = 0;
    Clock::time_point LastInput; // a slice ago at first: nothing came yet
    Clock::time_point LastEvents;
};
