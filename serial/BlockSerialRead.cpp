// Reading: single reads, packets and timed reads.
#include "BlockSerial.h"

#include "DeadlinePoll.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Milliseconds from start to now on a tick that restarts at midnight. A
// tick that went back by less than a day is taken as having crossed midnight.
uint32_t ElapsedTicks(uint32_t start, uint32_t now) {
    if (now >= start)
        return now - start;
    return now + (kTicksPerDay - std::min(start, kTicksPerDay));
}

// One read on the non-blocking descriptor: the bytes read, 0 when none are
// there, -1 with errno on failure. The line runs with VMIN 1, where a read
// returns 0 only at the end of input: the device hung up (a USB tty after an
// unplug), which is an I/O error, not "nothing yet".
ssize_t ReadWithoutWait(int fd, void* buffer, size_t size) {
    ssize_t result;
    do {
        result = read(fd, buffer, size);
    } while (result == -1 && errno == EINTR);
    if (result == -1 && errno == EAGAIN)
        return 0;
    if (result == 0 && size > 0) {
        errno = EIO;
        return -1;
    }
    return result;
}

} // namespace

int32_t TBlockSerial::ReportRead(int32_t Result) {
    CheckResult(Result);
    CheckException();
    if (OnStatus)
        DoStatus(HR_ReadCount, std::to_string(Result));
    return Result;
}

int32_t TBlockSerial::ReceiveBuffer(void* Buffer, int32_t Length) {
    if (SendPrecheckFails())
        return 0;
    LimitBandwidth(Length, m_MaxRecvBandwidth, m_NextRecv, m_RecvInterval);
    // A negative length would read past the end of the caller's buffer.
    const size_t size = Length > 0 ? static_cast<size_t>(Length) : 0;
    ssize_t result = ReadWithoutWait(Handle, Buffer, size);
    // The descriptor never blocks: the wait for the first byte happens here,
    // where a hang-up ends it and a signal does not.
    short revents = 0;
    while (result == 0 && size > 0) {
        if (PollUntil(Handle, POLLIN, TDeadline(-1), revents) < 0) {
            result = -1;
            break;
        }
        result = ReadWithoutWait(Handle, Buffer, size);
    }
    return ReportRead(static_cast<int32_t>(result));
}

int32_t TBlockSerial::ReceiveAvailable(void* Buffer, int32_t Length) {
    if (SendPrecheckFails())
        return 0;
    if (Length < 1) {
        RaiseError(EINVAL);
        return 0;
    }
    if (!LineBuffer.empty()) {
        const size_t n = std::min(LineBuffer.size(), static_cast<size_t>(Length));
        std::memcpy(Buffer, LineBuffer.data(), n);
        LineBuffer.erase(0, n);
        SetError(SerialCode::Ok);
        return static_cast<int32_t>(n);
    }
    const int32_t got = ReportRead(
        static_cast<int32_t>(ReadWithoutWait(Handle, Buffer, static_cast<size_t>(Length))));
    if (got <= 0)
        return 0;
    LimitBandwidth(got, m_MaxRecvBandwidth, m_NextRecv, m_RecvInterval);
    return got;
}

std::string TBlockSerial::ReceivePacket(int32_t Timeout) {
    std::string result;
    if (SendPrecheckFails())
        return result;
    if (Timeout < -1) {
        RaiseError(EINVAL);
        return result;
    }
    SetError(SerialCode::Ok);
    if (!LineBuffer.empty()) {
        result.swap(LineBuffer);
        return result;
    }
    m_Clock->Sleep(0);
    const TDeadline deadline(Timeout);
    bool woken = false;
    for (;;) {
        // A hung-up tty refuses the count with EIO.
        int32_t count = BytesWaiting();
        if (m_LastError != 0)
            break;
        // Woken with nothing counted: one byte's read tells input from the
        // end of input (a hang-up the count did not show).
        if (count == 0 && woken)
            count = 1;
        if (count > 0) {
            result.resize(static_cast<size_t>(count));
            LimitBandwidth(count, m_MaxRecvBandwidth, m_NextRecv, m_RecvInterval);
            const int32_t got = ReportRead(
                static_cast<int32_t>(ReadWithoutWait(Handle, result.data(), result.size())));
            // A failed read filled nothing: hand back nothing.
            result.resize(got > 0 ? static_cast<size_t>(got) : 0);
            if (got != 0 || m_LastError != 0)
                break;
            // Another reader took the counted bytes first.
            if (deadline.Passed()) {
                SetError(SerialCode::Timeout);
                break;
            }
        }
        if (!WaitReadable(deadline.RemainingMs())) {
            if (m_LastError == 0)
                SetError(SerialCode::Timeout);
            break;
        }
        woken = true;
    }
    CheckException();
    return result;
}

int32_t TBlockSerial::ReceiveBufferTimeout(void* Buffer, int32_t Length, int32_t Timeout) {
    if (SendPrecheckFails())
        return 0;
    if (Timeout < -1) {
        RaiseError(EINVAL);
        return 0;
    }
    SetError(SerialCode::Ok);
    auto* out = static_cast<char*>(Buffer);
    int64_t got = 0;
    std::string packet;
    size_t used = 0;
    for (;;) {
        const uint32_t start = m_Clock->Tick();
        packet = ReceivePacket(Timeout);
        const int64_t room = std::max<int64_t>(0, int64_t{Length} - got);
        used = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(packet.size()), room));
        std::copy_n(packet.data(), used, out + got);
        got += static_cast<int64_t>(used);
        if (m_LastError != 0 || got >= Length)
            break;
        // -1 is no limit for the whole call too.
        if (!InterPacketTimeout && Timeout != -1) {
            Timeout -= static_cast<int32_t>(
                std::min<uint32_t>(ElapsedTicks(start, m_Clock->Tick()), INT32_MAX));
            if (Timeout <= 0) {
                SetError(SerialCode::Timeout);
                break;
            }
        }
    }
    LineBuffer = packet.substr(used);
    return static_cast<int32_t>(got);
}
