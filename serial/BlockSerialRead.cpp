// Reading: the kernel queue counts, single reads, packets and timed reads.
#include "BlockSerial.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// Milliseconds from start to now on a tick that restarts at midnight. A
// tick that went back by less than a day is taken as having crossed midnight.
uint32_t ElapsedTicks(uint32_t start, uint32_t now) {
    if (now >= start)
        return now - start;
    return now + (kTicksPerDay - std::min(start, kTicksPerDay));
}

} // namespace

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

int32_t TBlockSerial::ReceiveBuffer(void* Buffer, int32_t Length) {
    if (SendPrecheckFails())
        return 0;
    LimitBandwidth(Length, m_MaxRecvBandwidth, m_NextRecv, m_RecvInterval);
    // A negative length would read past the end of the caller's buffer.
    const size_t size = Length > 0 ? static_cast<size_t>(Length) : 0;
    ssize_t result;
    do {
        result = read(Handle, Buffer, size);
    } while (result == -1 && errno == EINTR);
    CheckResult(static_cast<int32_t>(result));
    CheckException();
    if (OnStatus)
        DoStatus(HR_ReadCount, std::to_string(result));
    return static_cast<int32_t>(result);
}

std::string TBlockSerial::ReceivePacket(int32_t Timeout) {
    std::string result;
    if (SendPrecheckFails())
        return result;
    SetError(SerialCode::Ok);
    if (!LineBuffer.empty()) {
        result.swap(LineBuffer);
    } else {
        m_Clock->Sleep(0);
        int32_t count = BytesWaiting();
        if (count <= 0 && WaitReadable(Timeout)) {
            count = BytesWaiting();
            if (count == 0)
                SetError(SerialCode::Timeout);
        } else if (count <= 0) {
            SetError(SerialCode::Timeout);
        }
        if (count > 0) {
            result.resize(static_cast<size_t>(count));
            const int32_t got = ReceiveBuffer(result.data(), count);
            // A failed read filled nothing: hand back nothing.
            result.resize(got > 0 ? static_cast<size_t>(got) : 0);
        }
    }
    CheckException();
    return result;
}

int32_t TBlockSerial::ReceiveBufferTimeout(void* Buffer, int32_t Length, int32_t Timeout) {
    if (SendPrecheckFails())
        return 0;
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
        if (!InterPacketTimeout) {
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
