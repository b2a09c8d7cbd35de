// Line settings: the DCB record, its translation to termios, and applying it.
#include "BlockSerial.h"

#include "BitFlags.h"
#include "SpeedTable.h"
#include "TermiosExactSpeed.h"

#include <sys/ioctl.h>

#include <cstring>

namespace {

// With these input bits off, bytes arrive without a stripped eighth bit, CR/LF translation or XON
// and XOFF being swallowed. IXON can still come back, because SettingsToTermios sets it again for
// software flow control.
constexpr tcflag_t kRawInputCleared =
    IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON;
constexpr tcflag_t kRawLocalCleared = ECHO | ECHONL | ICANON | ISIG | IEXTEN;
static_assert(kRawInputCleared == 0x5EB && kRawLocalCleared == 0x804B);

static_assert(sizeof(tcflag_t) == sizeof(uint32_t));

} // namespace

// Reads the device first, so m_TermiosState holds its present attributes; SettingsToTermios then
// changes only the bits it knows, and ApplySettings writes the result back.
void TBlockSerial::Configure(int32_t Baud, int32_t Bits, char Parity, int32_t Stop, bool Softflow,
                             bool Hardflow) {
    std::memset(&m_LineSettings, 0, sizeof m_LineSettings);
    ReadSettings();
    DCB& s = m_LineSettings;
    s.DCBlength = sizeof(DCB);
    s.BaudRate = static_cast<uint32_t>(Baud);
    s.ByteSize = static_cast<uint8_t>(Bits);
    switch (Parity) {
    case 'N':
    case 'n':
        s.Parity = 0;
        break;
    case 'O':
    case 'o':
        s.Parity = 1;
        break;
    case 'E':
    case 'e':
        s.Parity = 2;
        break;
    case 'M':
    case 'm':
        s.Parity = 3;
        break;
    case 'S':
    case 's':
        s.Parity = 4;
        break;
    default:
        break; // keeps what the device had
    }
    s.StopBits = static_cast<uint8_t>(Stop);
    s.XonChar = 0x11;
    s.XoffChar = 0x13;
    s.XonLim = static_cast<uint16_t>(m_ReceiveBufferSize / 4);
    s.XoffLim = static_cast<uint16_t>(m_ReceiveBufferSize / 4);
    // Plain assignment drops the flow control flags ReadSettings found, so only Softflow and
    // Hardflow decide them.
    s.Flags = DcbFlag::Binary;
    if (Softflow)
        s.Flags |= DcbFlag::OutX | DcbFlag::InX;
    if (Hardflow)
        s.Flags |= DcbFlag::OutxCtsFlow | DcbFlag::RtsHandshake;
    else
        s.Flags |= DcbFlag::RtsOn;
    s.Flags |= DcbFlag::DtrOn;
    // PARENB follows this flag, not the Parity number, which only picks the kind: 'E' stores 2,
    // sets the flag, and ends as PARENB on with PARODD off.
    if (s.Parity != 0)
        s.Flags |= DcbFlag::Parity;
    ApplySettings();
}

void TBlockSerial::ApplySettings() {
    SettingsToTermios(m_LineSettings, m_TermiosState);
    // TCSETS carries only a speed code; a speed without one goes through
    // termios2 so the device gets that exact rate instead of B0 (hang-up).
    if ((m_TermiosState.c_cflag & kSpeedCodeMask) == kSpeedCodeOther)
        CheckResult(ApplyWithExactSpeed(Handle, m_TermiosState));
    else
        CheckResult(ioctl(Handle, TCSETS, &m_TermiosState));
    CheckException();
}

void TBlockSerial::ReadSettings() {
    const int result = ioctl(Handle, TCGETS, &m_TermiosState);
    CheckResult(result);
    // TCGETS brings the speed code but no number, so a rate outside the code table needs a second
    // request; after a failed first one there is nothing to complete.
    if (result != -1 && (m_TermiosState.c_cflag & kSpeedCodeMask) == kSpeedCodeOther)
        CheckResult(ReadExactSpeed(Handle, m_TermiosState));
    CheckException();
    TermiosToSettings(m_TermiosState, m_LineSettings);
}

// Puts the line into raw mode first and lays the settings over it, so the order matters: IXON and
// PARENB are cleared at the top and turned on again further down when asked for.
void TBlockSerial::SettingsToTermios(const DCB& Settings, termios& Attributes) {
    termios& t = Attributes;
    t.c_iflag &= ~kRawInputCleared;
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~kRawLocalCleared;
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= CS8;
    // A blocking read waits for at least one byte and has no timer of its own.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;

    t.c_cflag |= CREAD | HUPCL | CLOCAL;
    SetBits(t.c_cflag, CRTSCTS, (Settings.Flags & DcbFlag::RtsHandshake) != 0);
    // OutX alone switches both directions; TermiosToSettings reads IXOFF back into OutX and InX
    // together.
    SetBits(t.c_iflag, IXON | IXANY | IXOFF, (Settings.Flags & DcbFlag::OutX) != 0);

    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
    switch (Settings.ByteSize) {
    case 6:
        t.c_cflag |= CS6;
        break;
    case 7:
        t.c_cflag |= CS7;
        break;
    case 8:
        t.c_cflag |= CS8;
        break;
    default:
        t.c_cflag |= CS5;
        break;
    }
    SetBits(t.c_cflag, PARENB, (Settings.Flags & DcbFlag::Parity) != 0);
    // CMSPAR makes PARODD a fixed parity bit (mark 1, space 0). Every other
    // choice clears it: an earlier program may have left it on, and even
    // parity would then go out as space.
    SetBits(t.c_cflag, CMSPAR, Settings.Parity == 3 || Settings.Parity == 4);
    // Parity 0 leaves PARODD as it was, which has no effect while PARENB is off.
    if (Settings.Parity == 1 || Settings.Parity == 3)
        t.c_cflag |= PARODD;
    else if (Settings.Parity == 2 || Settings.Parity == 4)
        t.c_cflag &= ~static_cast<tcflag_t>(PARODD);
    SetBits(t.c_cflag, CSTOPB, Settings.StopBits != 0);

    // Without clearing, old and new codes would mix: B9600 (0xD) OR B115200 (0x1002) gives 0x100F,
    // which is B4000000.
    t.c_cflag &= ~static_cast<tcflag_t>(kSpeedCodeMask);
    if (const auto code = SpeedToCode(Settings.BaudRate)) {
        t.c_cflag |= *code;
    } else {
        t.c_cflag |= kSpeedCodeOther;
        t.c_ispeed = Settings.BaudRate;
        t.c_ospeed = Settings.BaudRate;
    }
}

void TBlockSerial::TermiosToSettings(const termios& Attributes, DCB& Settings) {
    const termios& t = Attributes;
    const uint32_t code = t.c_cflag & kSpeedCodeMask;
    // c_ospeed is used only with this code; otherwise the code is looked up, and one the table
    // lacks gives 0.
    if (code == kSpeedCodeOther)
        Settings.BaudRate = t.c_ospeed;
    else
        Settings.BaudRate = CodeToSpeed(code).value_or(0);
    SetBits(Settings.Flags, DcbFlag::RtsHandshake | DcbFlag::OutxCtsFlow,
            (t.c_cflag & CRTSCTS) != 0);
    SetBits(Settings.Flags, DcbFlag::OutX | DcbFlag::InX, (t.c_iflag & IXOFF) != 0);
    switch (t.c_cflag & CSIZE) {
    case CS5:
        Settings.ByteSize = 5;
        break;
    case CS6:
        Settings.ByteSize = 6;
        break;
    case CS7:
        Settings.ByteSize = 7;
        break;
    default:
        Settings.ByteSize = 8;
        break;
    }
    SetBits(Settings.Flags, DcbFlag::Parity, (t.c_cflag & PARENB) != 0);
    const bool odd = (t.c_cflag & PARODD) != 0;
    if ((t.c_cflag & CMSPAR) != 0)
        Settings.Parity = odd ? 3 : 4;
    else
        Settings.Parity = odd ? 1 : 2;
    // SettingsToTermios treats any nonzero value as two stop bits, so 2 and 0 survive a round
    // trip.
    Settings.StopBits = (t.c_cflag & CSTOPB) != 0 ? 2 : 0;
}
