#include "ReceiveSession.h"

#include "ConnectProblem.h"

TReceiveSession::TReceiveSession(std::string& pending, TConsoleLines& lines, Now now)
    : Pending(pending), Lines(lines), Clock_(std::move(now)), LastInput(Clock_() - EventSlice),
      LastEvents(Clock_()) {}

TReceiveSession::TStep TReceiveSession::AfterRead(std::string_view chunk, int32_t error) {
    const auto now = Clock_();
    if (!chunk.empty()) {
        Pending += chunk;
        LastInput = now;
        if (Pending.size() >= PendingBytesLimit)
            Lines.AbsorbCompleteLines(Pending);
        return {TAction::ReadAgain};
    }
    if (MeansDeviceGone(error))
        return {TAction::DeviceGone};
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

bool TReceiveSession::EventsDue() const {
    return Clock_() - LastEvents >= EventSlice;
}

void TReceiveSession::EventsServed() {
    LastEvents = Clock_();
}
