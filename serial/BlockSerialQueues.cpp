// The kernel's input and output queues: their counts, flushing and draining.
#include "BlockSerial.h"

#include <sys/ioctl.h>

#include <cerrno>

int32_t TBlockSerial::BytesWaiting() {
    return QueueCount(FIONREAD);
}

int32_t TBlockSerial::BytesUnsent() {
    return QueueCount(TIOCOUTQ);
}

int32_t TBlockSerial::QueueCount(unsigned long Request) {
    int count = 0;
    CheckResult(ioctl(Handle, Request, &count));
    if (m_LastError != 0)
        count = 0;
    CheckException();
    return count;
}

int32_t TBlockSerial::BytesAvailable() {
    if (!LineBuffer.empty())
        return static_cast<int32_t>(LineBuffer.size());
    return BytesWaiting();
}

void TBlockSerial::PurgeBuffers() {
    CheckResult(ioctl(Handle, TCFLSH, TCIOFLUSH));
    LineBuffer.clear();
    CheckException();
}

void TBlockSerial::DrainOutput() {
    int result;
    // The drain sleeps in the kernel; a signal must not end it early, or
    // RTS would drop while the last bytes are still on the line.
    do {
        result = ioctl(Handle, TCSBRK, 1);
    } while (result == -1 && errno == EINTR);
    CheckResult(result);
    CheckException();
}
