#include "TtyLink.h"

#include "BlockSerial.h"
#include "ErrorText.h"
#include "SpeedTable.h"
#include "TermiosExactSpeed.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>

namespace {

// The DCB that ReadSettings fills, in the dialog's terms.
TLineSettings FromDcb(const DCB& dcb) {
    TLineSettings line;
    line.Speed = static_cast<int32_t>(dcb.BaudRate);
    line.DataBits = dcb.ByteSize;
    if ((dcb.Flags & DcbFlag::Parity) == 0)
        line.Parity = TParity::None;
    else if (dcb.Parity == 1)
        line.Parity = TParity::Odd;
    else if (dcb.Parity == 2)
        line.Parity = TParity::Even;
    else if (dcb.Parity == 3)
        line.Parity = TParity::Mark;
    else
        line.Parity = TParity::Space;
    line.StopBits = dcb.StopBits != 0 ? 2 : 1;
    if ((dcb.Flags & DcbFlag::RtsHandshake) != 0)
        line.Flow = TFlowControl::RtsCts;
    else if ((dcb.Flags & DcbFlag::OutX) != 0)
        line.Flow = TFlowControl::XonXoff;
    else
        line.Flow = TFlowControl::None;
    return line;
}

} // namespace

TTtyLink::TTtyLink(std::unique_ptr<TBlockSerial> serial) : Port(std::move(serial)) {}

TTtyLink::~TTtyLink() = default;

void TTtyLink::Keep(int32_t code, std::string text) {
    Error = code;
    ErrorText = std::move(text);
}

void TTtyLink::KeepPortError() {
    // Most calls repeat the last outcome: its text is kept already.
    if (Port->LastError() == Error && !ErrorText.empty())
        return;
    Keep(Port->LastError(), Port->LastErrorDesc());
}

TOpenResult TTtyLink::Open(const std::string& address) {
    Path = address;
    // The lock keeps a second program from taking half of the bytes.
    Port->LinuxLock = true;
    Port->Connect(address);
    KeepPortError();
    if (Error == 0)
        return TOpenResult::Open;
    const int32_t failure = Error;
    const std::string text = ErrorText;
    Port->ClosePort();
    Keep(failure, text);
    return TOpenResult::Failed;
}

TOpenResult TTtyLink::FinishOpen() {
    return IsOpen() ? TOpenResult::Open : TOpenResult::Failed;
}

bool TTtyLink::IsOpen() const {
    return Port->Handle >= 0;
}

int TTtyLink::Descriptor() const {
    return Port->Handle;
}

std::optional<TLineSettings> TTtyLink::Configure(const TLineSettings& wanted) {
    const TConfigureArguments a = ConfigureArguments(wanted);
    Port->Configure(a.Baud, a.Bits, a.Parity, a.Stop, a.Softflow, a.Hardflow);
    KeepPortError();
    if (Error != 0)
        return std::nullopt;
    return ReadLine();
}

std::optional<TLineSettings> TTtyLink::ReadLine() {
    // Read apart from the port's own record: it keeps what was asked for.
    termios line{};
    int result = ioctl(Port->Handle, TCGETS, &line);
    if (result == 0 && (line.c_cflag & kSpeedCodeMask) == kSpeedCodeOther)
        result = ReadExactSpeed(Port->Handle, line);
    if (result != 0) {
        const int32_t code = errno;
        Keep(code, SerialErrorText(code));
        return std::nullopt;
    }
    Keep(0, SerialErrorText(0));
    DCB settings{};
    Port->TermiosToSettings(line, settings);
    return FromDcb(settings);
}

std::string TTtyLink::Read() {
    return std::string(ReadChunk());
}

std::string_view TTtyLink::ReadChunk() {
    // As much as a pty or a fast adapter hands over in one read.
    constexpr size_t ReadSize = 64 * 1024;
    if (Buffer.empty())
        Buffer.resize(ReadSize);
    const int32_t got = Port->ReceiveAvailable(Buffer.data(), static_cast<int32_t>(Buffer.size()));
    KeepPortError();
    if (got > 0 || Error != 0)
        return {Buffer.data(), static_cast<size_t>(std::max(got, 0))};
    // An unplugged adapter may read as merely empty; its hang-up shows in a poll.
    if (Port->LineHungUp(0))
        Keep(EIO, SerialErrorText(EIO));
    return {};
}

bool TTtyLink::WaitReadable(int32_t milliseconds) {
    const bool ready = Port->WaitReadable(milliseconds);
    KeepPortError();
    return ready;
}

size_t TTtyLink::Write(const char* bytes, size_t size) {
    // Only what fits now: the caller writes the rest when there is room.
    Port->SendTimeout = 0;
    const int32_t sent = Port->SendBuffer(bytes, static_cast<int32_t>(size));
    if (Port->LastError() == SerialCode::Timeout)
        Keep(0, SerialErrorText(0));
    else
        KeepPortError();
    return sent > 0 ? static_cast<size_t>(sent) : 0;
}

int32_t TTtyLink::BytesUnsent() {
    return Port->BytesUnsent();
}

bool TTtyLink::ModemLines(uint32_t& lines) {
    return Port->ReadModemLines(lines);
}

bool TTtyLink::SetModemLines(uint32_t lines, bool raised) {
    const bool taken = Port->SetModemLines(lines, raised);
    KeepPortError();
    return taken;
}

bool TTtyLink::SetBreak(bool on) {
    // TBlockSerial's break sleeps through its length; the caller times it here.
    const bool taken = ioctl(Port->Handle, on ? TIOCSBRK : TIOCCBRK) == 0;
    const int32_t code = taken ? 0 : errno;
    Keep(code, SerialErrorText(code));
    return taken;
}

void TTtyLink::Close() {
    Port->ClosePort();
}

int32_t TTtyLink::LastError() const {
    return Error;
}

std::string TTtyLink::LastErrorText() const {
    return ErrorText;
}

std::unique_ptr<TPortLink> MakeTtyLink(const std::string& address) {
    (void)address;
    return std::make_unique<TTtyLink>(std::make_unique<TBlockSerial>());
}
