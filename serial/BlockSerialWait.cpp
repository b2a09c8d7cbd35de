// Readiness waits on the descriptor.
#include "BlockSerial.h"

#include "DeadlinePoll.h"

#include <cerrno>

bool TBlockSerial::WaitReady(int32_t Timeout, short Events, THookSerialReason Reason) {
    int result;
    if (Handle < 0) {
        // Nothing to wait on: answer at once rather than sleep out the timeout.
        errno = EBADF;
        result = -1;
    } else if (Timeout < -1) {
        errno = EINVAL;
        result = -1;
    } else {
        // poll, not select: an fd_set overflows for descriptors >= 1024.
        short revents = 0;
        result = PollUntil(Handle, Events, TDeadline(Timeout), revents);
        if (result > 0 && (revents & POLLNVAL)) {
            errno = EBADF;
            result = -1;
        } else if (result > 0 && !(revents & (Events | POLLHUP | POLLERR))) {
            result = 0;
        }
    }
    CheckResult(result);
    const bool ready = result > 0 && m_LastError == 0;
    CheckException();
    if (ready)
        DoStatus(Reason, std::string());
    return ready;
}

bool TBlockSerial::WaitReadable(int32_t Timeout) {
    return WaitReady(Timeout, POLLIN, HR_CanRead);
}

bool TBlockSerial::WaitWritable(int32_t Timeout) {
    return WaitReady(Timeout, POLLOUT, HR_CanWrite);
}

bool TBlockSerial::ReadableOrBuffered(int32_t Timeout) {
    if (!LineBuffer.empty())
        return true;
    return WaitReadable(Timeout);
}

bool TBlockSerial::LineHungUp(int32_t Timeout) {
    if (Handle == -1)
        return true;
    // It cannot report an invalid timeout, so it only looks without waiting.
    const TDeadline deadline(Timeout < -1 ? 0 : Timeout);
    // Waiting for input too lets an idle caller sleep and watch in one request.
    short revents = 0;
    if (PollUntil(Handle, POLLIN, deadline, revents) <= 0)
        return false;
    return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}
