// The modem control lines: reading CTS, DSR, DCD and RI, driving DTR and RTS.
#include "BlockSerial.h"

#include "BitFlags.h"

#include <sys/ioctl.h>

#include <cerrno>

namespace {
constexpr uint32_t kOutputLines = ModemDTR | ModemRTS;
}

uint32_t TBlockSerial::ReadModemStatus() {
    int word = 0;
    const int result = ioctl(Handle, TIOCMGET, &word);
    CheckResult(result);
    CheckException();
    // A failed request leaves the word 0: every line then reads as off.
    m_ModemWord = result == -1 ? 0 : static_cast<uint32_t>(word);
    return m_ModemWord;
}

bool TBlockSerial::GetDSR() {
    return (ReadModemStatus() & ModemDSR) != 0;
}
bool TBlockSerial::GetCTS() {
    return (ReadModemStatus() & ModemCTS) != 0;
}
bool TBlockSerial::GetCarrier() {
    return (ReadModemStatus() & ModemCarrier) != 0;
}
bool TBlockSerial::GetRing() {
    return (ReadModemStatus() & ModemRing) != 0;
}

void TBlockSerial::SetDTR(bool Value) {
    SetModemLine(ModemDTR, Value);
}

void TBlockSerial::SetRTS(bool Value) {
    SetModemLine(ModemRTS, Value);
}

void TBlockSerial::SetModemLine(uint32_t Line, bool Value) {
    ReadModemStatus();
    SetBits(m_ModemWord, Line, Value);
    int word = static_cast<int>(m_ModemWord);
    // Recorded, not raised: Connect and ClosePort set both lines, and a
    // refusal here must not stop them where the read above went through.
    CheckResult(ioctl(Handle, TIOCMSET, &word));
}

bool TBlockSerial::ReadModemLines(uint32_t& Lines) {
    int word = 0;
    if (ioctl(Handle, TIOCMGET, &word) == -1) {
        Lines = 0;
        return false;
    }
    Lines = static_cast<uint32_t>(word);
    return true;
}

bool TBlockSerial::SetModemLines(uint32_t Lines, bool Value) {
    if (Lines == 0 || (Lines & ~kOutputLines) != 0) {
        RaiseError(EINVAL);
        return false;
    }
    int word = static_cast<int>(Lines);
    // Only these lines change; TIOCMSET would rewrite the others from a word
    // read earlier.
    CheckResult(ioctl(Handle, Value ? TIOCMBIS : TIOCMBIC, &word));
    CheckException();
    return m_LastError == 0;
}

bool TBlockSerial::TestControlLines() {
    if (TestDSR && !GetDSR())
        return false;
    if (TestCTS && !GetCTS())
        return false;
    return true;
}
