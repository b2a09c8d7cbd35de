// Writing to the device.
#include "BlockSerial.h"

#include "DeadlinePoll.h"

#include <unistd.h>

#include <cerrno>

namespace {

// Writes on the non-blocking descriptor until every byte is out, a write
// fails for real or the deadline passes; a short write (a signal, a full
// queue) is no reason to stop. Returns 0, the errno, or the timeout code;
// Sent counts the bytes the device took.
int32_t WriteAll(int fd, const char* data, size_t size, const TDeadline& deadline, size_t& sent) {
    bool hungUp = false;
    while (sent < size) {
        const ssize_t written = write(fd, data + sent, size - sent);
        if (written > 0) {
            sent += static_cast<size_t>(written);
            continue;
        }
        if (written == -1 && errno == EINTR)
            continue;
        if (written == -1 && errno != EAGAIN)
            return errno;
        // The output queue is full. A hung-up tty fails the write with EIO;
        // one that still claims to be full after reporting a hang-up would
        // otherwise be waited on for ever.
        if (hungUp)
            return EIO;
        short revents = 0;
        const int ready = PollUntil(fd, POLLOUT, deadline, revents);
        if (ready < 0)
            return errno;
        if (ready == 0)
            return SerialCode::Timeout;
        if (revents & POLLNVAL)
            return EBADF;
        hungUp = (revents & (POLLHUP | POLLERR)) != 0;
    }
    return SerialCode::Ok;
}

} // namespace

int32_t TBlockSerial::SendBuffer(const void* Data, int32_t Length) {
    if (SendPrecheckFails())
        return 0;
    if (SendTimeout < -1) {
        RaiseError(EINVAL);
        return 0;
    }
    LimitBandwidth(Length, m_MaxSendBandwidth, m_NextSend, m_SendInterval);
    if (m_RTSToggle) {
        DrainOutput();
        SetRTS(true);
    }
    // The bound covers the device taking the bytes, not the limiter's pause.
    const TDeadline deadline(SendTimeout);
    const size_t size = Length > 0 ? static_cast<size_t>(Length) : 0;
    size_t sent = 0;
    const int32_t code = WriteAll(Handle, static_cast<const char*>(Data), size, deadline, sent);
    if (m_RTSToggle) {
        DrainOutput();
        WaitWritable(255);
        SetRTS(false);
    }
    // The send's own outcome, not that of the RTS requests after it.
    SetError(code);
    CheckException();
    if (OnStatus)
        DoStatus(HR_WriteCount, std::to_string(sent));
    return static_cast<int32_t>(sent);
}

void TBlockSerial::SendString(const std::string& Data) {
    SendBuffer(Data.data(), static_cast<int32_t>(Data.size()));
}
