// Sending a break: the line held at space for a while.
#include "BlockSerial.h"

#include <sys/ioctl.h>

#include <cerrno>

namespace {
constexpr uint32_t kDrainStep = 10;
}

void TBlockSerial::SendBreak(int32_t Duration) {
    if (Duration < 1 || Duration > kLongestBreak) {
        RaiseError(EINVAL);
        return;
    }
    // The kernel starts a break only once the output queue is empty and
    // waits for that without limit, even on a non-blocking descriptor; flow
    // control can keep the queue full for ever. So wait here, with a bound.
    uint32_t waited = 0;
    while (BytesUnsent() > 0) {
        if (waited >= static_cast<uint32_t>(kBreakDrainWait)) {
            RaiseError(SerialCode::Timeout);
            return;
        }
        m_Clock->Sleep(kDrainStep);
        waited += kDrainStep;
    }
    // Not TCSBRK: it lasts a fixed time, and it reports success when the
    // driver says it cannot break (EOPNOTSUPP). A driver with no break
    // control at all (a pty) reports success for these requests too.
    if (CheckResult(ioctl(Handle, TIOCSBRK)) == 0) {
        m_Clock->Sleep(static_cast<uint32_t>(Duration));
        // Ending it can fail only if the device went away during the break.
        CheckResult(ioctl(Handle, TIOCCBRK));
    } else {
        // A driver that failed half-way must not leave the line held; the
        // first failure is the one reported.
        ioctl(Handle, TIOCCBRK);
    }
    CheckException();
}
