#include "ReceiveSession.h"

#include "ConnectProblem.h"

#include <algorithm>

TReceiveSession::TReceiveSession(std::string& pending, std::vector<TReadMark>& marks,
                                 TConsoleLines& lines, TReceiveLog* log, Now now, WallNow wallNow)
    : Pending(pending), Marks(marks), Lines(lines), Log(log), Clock_(std::move(now)),
      WallClock(std::move(wallNow)), SliceStart(Clock_()), LastInput(Clock_() - EventSlice),
      LastEvents(Clock_()) {}

int64_t TReceiveSession::SystemWallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TReceiveSession::TStep TReceiveSession::AfterRead(std::string_view chunk, int32_t error) {
    const auto now = Clock_();
    if (!chunk.empty()) {
        if (Log)
            Log->Add(chunk);
        // Not counted as input: the transfer's own program paces the
        // line, and it runs only while the window's events are served.
        if (Divert && *Divert && (*Divert)(chunk))
            return {TAction::ReadAgain};
        // The time is taken as the bytes are read, not when they are shown.
        Marks.push_back({Pending.size(), WallClock()});
        Pending += chunk;
        if (Taps && !Taps->Empty())
            Taps->Feed(chunk);
        LastInput = now;
        if (Pending.size() >= std::min(PendingBytesLimit, Lines.AbsorbStep()))
            Lines.AbsorbCompleteLines(Pending, Marks);
        // Waking for every packet of a slow line costs more than the packet;
        // a flood, whose reads come full, is read as fast as it comes.
        JudgeFlood(chunk.size(), now);
        // Until a slice has shown the pace, a rest is a slice at most: a
        // burst after a pause may come at any rate, and the device waits
        // while the kernel's queue is full.
        if (!Flooding && RestFor.count() > 0)
            return {TAction::Rest, PaceSeen ? RestFor : std::min(RestFor, EventSlice)};
        return {TAction::ReadAgain};
    }
    if (MeansDeviceGone(error))
        return {TAction::DeviceGone};
    JudgeFlood(0, now);
    // Mid-stream the next bytes are near: wait for them alone until the
    // slice ends. Serving events instead would let a fast device fill the
    // kernel's small queue and stall.
    if (now - LastInput < EventSlice && now - LastEvents < EventSlice) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(EventSlice - (now - LastEvents));
        return {TAction::WaitForDevice, left};
    }
    return {TAction::WaitForEvents};
}

// A flood ends when the bytes come slowly enough that a rest would gather
// less than one full read: a line at its pace never pauses for a slice,
// yet one late read, after anything that held the window, comes full. A
// USB-native device may send far faster than the speed its rest is made
// for; it is judged by what it sends.
void TReceiveSession::JudgeFlood(size_t bytes, Clock::time_point now) {
    SliceBytes += bytes;
    const auto elapsed = now - SliceStart;
    if (elapsed >= EventSlice) {
        const double perRest = static_cast<double>(SliceBytes) *
                               std::chrono::duration<double>(RestFor) /
                               std::chrono::duration<double>(elapsed);
        const bool paced = perRest < static_cast<double>(PaceReadBytes);
        if (paced)
            Flooding = false;
        // A slice that spans a pause tells nothing of the rate.
        PaceSeen = paced && SliceBytes > 0 && elapsed <= RestFor + EventSlice;
        SliceStart = now;
        SliceBytes = 0;
    }
    if (bytes >= PaceReadBytes) {
        Flooding = true;
        PaceSeen = false;
    }
}

std::chrono::milliseconds TReceiveSession::RestForSpeed(int32_t bitsPerSecond,
                                                        std::chrono::milliseconds longest) {
    constexpr int64_t BitsPerByte = 10;
    // No speed to go by: a slice, as short as any rest of a fast line.
    if (bitsPerSecond <= 0)
        return std::min(EventSlice, longest);
    const int64_t ms = static_cast<int64_t>(RestBytes) * BitsPerByte * 1000 / bitsPerSecond;
    return std::chrono::milliseconds(std::clamp<int64_t>(ms, 1, longest.count()));
}

bool TReceiveSession::EventsDue() const {
    return Clock_() - LastEvents >= EventSlice;
}

void TReceiveSession::EventsServed() {
    LastEvents = Clock_();
}
