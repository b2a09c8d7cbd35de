// Reading and writing, readiness waits and the bandwidth limiter.
#include "BlockSerial.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace {

// Milliseconds from start to now on a tick that restarts at midnight. A
// tick that went back by less than a day is taken as having crossed midnight.
uint32_t ElapsedTicks(uint32_t start, uint32_t now) {
    if (now >= start)
        return now - start;
    // A start beyond the day's length counts as its end, so the subtraction cannot wrap. With
    // 86,400,000 ticks in a day, start 86,399,900 and now 50 give 100 + 50 = 150.
    return now + (kTicksPerDay - std::min(start, kTicksPerDay));
}

} // namespace

// Waits out the time booked by the previous transfer in this direction, then books this one before
// it runs. 1000 bytes at a limit of 2000 set Interval to 500, so the next call sleeps for whatever
// is left of 500 ms. A limit of 0 or less leaves the schedule alone.
void TBlockSerial::LimitBandwidth(int32_t Length, int32_t Limit, uint32_t& Next,
                                  uint32_t& Interval) {
    if (Limit <= 0)
        return;
    const uint32_t now = m_Clock->Tick();
    if (Next > now) {
        uint32_t wait = Next - now;
        // Next was set to a tick plus Interval, so a longer wait means the tick fell. Booked at
        // 86,399,800 with 500, Next is 86,400,300; at tick 100 it is read as 300 and the wait is
        // 200.
        if (wait > Interval) {
            // The tick went backwards (midnight, or the clock was set back):
            // read the schedule as if past midnight, never waiting longer
            // than the previous transfer asked for.
            const uint32_t nextAfterMidnight = Next >= kTicksPerDay ? Next - kTicksPerDay : Next;
            wait = nextAfterMidnight > now ? nextAfterMidnight - now : 0;
            wait = std::min(wait, Interval);
        }
        if (wait != 0) {
            DoStatus(HR_Wait, std::to_string(wait));
            m_Clock->Sleep(wait);
        }
    }
    const double ms = std::trunc(static_cast<double>(Length) / Limit * 1000.0);
    // Modulo 2^32 like the tick sum; a negative length gives no interval.
    Interval = ms > 0 ? static_cast<uint32_t>(static_cast<uint64_t>(ms)) : 0;
    // The tick is read again because the sleep above may have moved it on.
    Next = m_Clock->Tick() + Interval;
}

// Failures found without poll set errno and -1 themselves, so CheckResult handles them like a
// failed poll. A hang-up or line error counts as ready: the caller's next read or write then
// learns the outcome.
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
        pollfd p{Handle, Events, 0};
        result = poll(&p, 1, Timeout);
        if (result > 0 && (p.revents & POLLNVAL)) {
            errno = EBADF;
            result = -1;
        } else if (result > 0 && !(p.revents & (Events | POLLHUP | POLLERR))) {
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
    // LineBuffer holds bytes already taken from the device, which poll cannot see; without this
    // test the call could wait while data is at hand.
    if (!LineBuffer.empty())
        return true;
    return WaitReadable(Timeout);
}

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
    // Not the sum with the device's queue: ReceivePacket also hands out LineBuffer alone, so this
    // is the size of its next packet.
    if (!LineBuffer.empty())
        return static_cast<int32_t>(LineBuffer.size());
    return BytesWaiting();
}

// Goes straight to the device and ignores LineBuffer. The limiter is charged for Length, not for
// the bytes that arrive, which may be fewer.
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

int32_t TBlockSerial::SendBuffer(const void* Data, int32_t Length) {
    if (SendPrecheckFails())
        return 0;
    LimitBandwidth(Length, m_MaxSendBandwidth, m_NextSend, m_SendInterval);
    if (m_RTSToggle) {
        // Earlier output must be gone before RTS rises, and the new bytes before it falls again
        // below, or the line would switch in mid-transmission.
        DrainOutput();
        SetRTS(true);
    }
    const size_t size = Length > 0 ? static_cast<size_t>(Length) : 0;
    ssize_t result;
    do {
        result = write(Handle, Data, size);
    } while (result == -1 && errno == EINTR);
    CheckResult(static_cast<int32_t>(result));
    if (m_RTSToggle) {
        DrainOutput();
        WaitWritable(255);
        SetRTS(false);
    }
    CheckException();
    if (OnStatus)
        DoStatus(HR_WriteCount, std::to_string(result));
    return static_cast<int32_t>(result);
}

void TBlockSerial::SendString(const std::string& Data) {
    SendBuffer(Data.data(), static_cast<int32_t>(Data.size()));
}

std::string TBlockSerial::ReceivePacket(int32_t Timeout) {
    std::string result;
    if (SendPrecheckFails())
        return result;
    SetError(SerialCode::Ok);
    if (!LineBuffer.empty()) {
        // Leftovers go out first and alone, which keeps the bytes in order and empties LineBuffer.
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
        // Length 10 with packets of 6 and 8 bytes: the first is copied whole, room is then 4, and
        // the other 4 bytes go to LineBuffer.
        const int64_t room = std::max<int64_t>(0, int64_t{Length} - got);
        used = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(packet.size()), room));
        std::copy_n(packet.data(), used, out + got);
        got += static_cast<int64_t>(used);
        if (m_LastError != 0 || got >= Length)
            break;
        // Without InterPacketTimeout the timeout is one budget for the whole call: 1000 with a
        // first packet after 300 ms leaves 700. With it, each packet gets the full time.
        if (!InterPacketTimeout) {
            Timeout -= static_cast<int32_t>(
                std::min<uint32_t>(ElapsedTicks(start, m_Clock->Tick()), INT32_MAX));
            if (Timeout <= 0) {
                SetError(SerialCode::Timeout);
                break;
            }
        }
    }
    // The loop goes on only after using a packet up, so just the last one can have a rest.
    LineBuffer = packet.substr(used);
    return static_cast<int32_t>(got);
}
