#pragma once
// Shared helpers for the serial tests: a clock the test drives, an object
// with modem lines, a recorder for status reports, and an object connected
// to a pseudo-terminal.

#include "BlockSerial.h"
#include "PtyPair.h"

#include <poll.h>

#include <string>
#include <utility>
#include <vector>

class FakeClock : public TSerialClock {
  public:
    uint32_t Now = 1000;
    std::vector<uint32_t> Sleeps; // every non-zero sleep, in order
    uint32_t Tick() override { return Now; }
    void Sleep(uint32_t Ms) override {
        if (Ms == 0)
            return;
        Sleeps.push_back(Ms);
        Now += Ms;
    }
};

// Modem lines as a driver with modem support would report them.
class PortWithLines : public TBlockSerial {
  public:
    uint32_t Lines = 0;
    uint32_t ReadModemStatus() override {
        m_ModemWord = Lines;
        SetError(0);
        return m_ModemWord;
    }
};

using Report = std::pair<THookSerialReason, std::string>;

// Records the port's status reports while it lives; declare it after the
// port so the hook is gone before the port's destructor reports the close.
class ReportLog {
  public:
    explicit ReportLog(TBlockSerial& port) : Port(port) {
        Port.OnStatus = [this](TBlockSerial*, THookSerialReason reason, const std::string& value) {
            Items.emplace_back(reason, value);
        };
    }
    ~ReportLog() { Port.OnStatus = nullptr; }
    ReportLog(const ReportLog&) = delete;
    ReportLog& operator=(const ReportLog&) = delete;
    std::vector<Report> Items;

  private:
    TBlockSerial& Port;
};

// Waits (bounded) until the port's descriptor has input: right after the
// fake device writes, the pty may not have handed the bytes over yet.
inline bool InputArrives(const TBlockSerial& port, int timeoutMs = 2000) {
    pollfd p{port.Handle, POLLIN, 0};
    return poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLIN);
}

// The kernel's input count (FIONREAD) reaches `bytes` within the bound: a
// pty may still be handing written bytes over after poll saw the first.
// Nothing wakes on a count, so it is looked at between short polls.
inline bool CountReaches(TBlockSerial& port, int32_t bytes, int boundMs = 2000) {
    for (int waited = 0; port.TBlockSerial::BytesWaiting() < bytes; ++waited) {
        if (waited >= boundMs)
            return false;
        poll(nullptr, 0, 1);
    }
    return true;
}

// Connects `port` to the pty with the monitor's line settings.
inline void ConnectRaw(TBlockSerial& port, const PtyPair& pty, int speed = 115200) {
    port.LinuxLock = false;
    port.Connect(pty.SlavePath());
    port.Configure(speed, 8, 'N', 0, false, false);
}
