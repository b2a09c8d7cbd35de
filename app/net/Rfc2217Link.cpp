/*
 * Drives a serial port behind an RFC 2217 server, over the socket that TSocketLink opens and
 * keeps. Received bytes go from ReceiveRaw through Codec.Feed, which parts them into device data,
 * com-port answers for Apply and negotiation replies for Pending. Setters store what is wanted in
 * the Unsent fields, and SendRequests turns those into protocol bytes once the option is agreed.
 * The agreement is seen only in Read, so waiting requests go out only if the caller keeps reading.
 * InForce starts as the wish and is corrected by answers.
 */
#include "Rfc2217Link.h"

#include "BlockSerial.h"

#include <cerrno>
#include <climits>

namespace {
// One Write encodes at most this much of the caller's bytes.
constexpr size_t WriteChunk = 16 * 1024;

uint8_t ParityCode(TParity parity) {
    switch (parity) {
    case TParity::None:
        return 1;
    case TParity::Odd:
        return 2;
    case TParity::Even:
        return 3;
    case TParity::Mark:
        return 4;
    case TParity::Space:
        return 5;
    }
    return 1;
}

uint8_t FlowCode(TFlowControl flow) {
    switch (flow) {
    case TFlowControl::None:
        return ComPort::FlowNone;
    case TFlowControl::RtsCts:
        return ComPort::FlowHardware;
    case TFlowControl::XonXoff:
        return ComPort::FlowXonXoff;
    }
    return ComPort::FlowNone;
}
} // namespace

TRfc2217Link::TRfc2217Link(int32_t connectBoundMs)
    : TSocketLink(TPortKind::Rfc2217, connectBoundMs) {}

// Starts Telnet afresh for each connection, since options, answers and modem state from an earlier
// one say nothing about this server. Advance flushes Pending right after this call, so the offers
// go out ahead of any data.
void TRfc2217Link::Connected() {
    Codec = TTelnetCodec();
    Input.Clear();
    InForce.reset();
    ModemState.reset();
    LineChanged = false;
    Dtr = Rts = true;
    Pending += Codec.Start(true);
}

bool TRfc2217Link::Refused() {
    if (!Codec.ComPortRefused())
        return false;
    Keep(EOPNOTSUPP, "The server does not offer line control (RFC 2217)");
    return true;
}

// Leaves the wishes where they are until the option is agreed. Once encoded, a field is cleared so
// the next call does not repeat it; what the socket does not take stays in Pending.
void TRfc2217Link::SendRequests() {
    if (!Codec.ComPortAgreed())
        return;
    if (UnsentLine) {
        const TLineSettings& line = *UnsentLine;
        Pending += ComPortRequest32(ComPort::SetBaudRate, static_cast<uint32_t>(line.Speed));
        Pending += ComPortRequest8(ComPort::SetDataSize, static_cast<uint8_t>(line.DataBits));
        Pending += ComPortRequest8(ComPort::SetParity, ParityCode(line.Parity));
        Pending += ComPortRequest8(ComPort::SetStopSize, line.StopBits == 2 ? 2 : 1);
        // SetControl carries flow control, DTR, RTS and break alike, told apart by the value, so
        // each needs a request of its own.
        Pending += ComPortRequest8(ComPort::SetControl, FlowCode(line.Flow));
        UnsentLine.reset();
    }
    if (UnsentDtr)
        Pending +=
            ComPortRequest8(ComPort::SetControl, *UnsentDtr ? ComPort::DtrOn : ComPort::DtrOff);
    if (UnsentRts)
        Pending +=
            ComPortRequest8(ComPort::SetControl, *UnsentRts ? ComPort::RtsOn : ComPort::RtsOff);
    if (UnsentBreak)
        Pending += ComPortRequest8(ComPort::SetControl,
                                   *UnsentBreak ? ComPort::BreakOn : ComPort::BreakOff);
    if (UnsentPurge)
        Pending += ComPortRequest8(ComPort::PurgeData, 3);
    UnsentDtr.reset();
    UnsentRts.reset();
    UnsentBreak.reset();
    UnsentPurge = false;
    FlushPending();
}

std::optional<TLineSettings> TRfc2217Link::Configure(const TLineSettings& wanted) {
    if (!IsOpen()) {
        Keep(EBADF);
        return std::nullopt;
    }
    if (Refused())
        return std::nullopt;
    UnsentLine = wanted;
    // Taken as in force before any answer, without touching LineChanged: an answer that repeats
    // the wish reports nothing. With 115200 wanted and 9600 answered, Apply finds a difference and
    // sets LineChanged.
    InForce = wanted;
    SendRequests();
    Keep(0);
    return InForce;
}

std::optional<TLineSettings> TRfc2217Link::ReadLine() {
    if (Refused())
        return std::nullopt;
    if (!InForce) {
        Keep(EAGAIN, "The server has not told the line's settings yet");
        return std::nullopt;
    }
    Keep(0);
    return InForce;
}

bool TRfc2217Link::TakeLineChange() {
    const bool changed = LineChanged;
    LineChanged = false;
    return changed;
}

void TRfc2217Link::Apply(const TComPortAnswer& answer) {
    const uint32_t v = answer.Value;
    if (answer.Command == ComPort::NotifyModemState) {
        ModemState = static_cast<uint8_t>(v);
        return;
    }
    if (answer.Command == ComPort::SetControl) {
        if (v == ComPort::DtrOn || v == ComPort::DtrOff)
            Dtr = v == ComPort::DtrOn;
        else if (v == ComPort::RtsOn || v == ComPort::RtsOff)
            Rts = v == ComPort::RtsOn;
    }
    if (!InForce)
        InForce = TLineSettings{};
    // Edits a copy, so that the comparison at the end can tell a real change from an answer
    // repeating the present value.
    TLineSettings line = *InForce;
    switch (answer.Command) {
    case ComPort::SetBaudRate:
        if (v > 0 && v <= INT32_MAX)
            line.Speed = static_cast<int32_t>(v);
        break;
    case ComPort::SetDataSize:
        if (v >= 5 && v <= 8)
            line.DataBits = static_cast<int32_t>(v);
        break;
    case ComPort::SetParity:
        // Undoes ParityCode, and needs TParity to count None, Odd, Even, Mark, Space from 0 in
        // that order: 3 becomes 2, Even.
        if (v >= 1 && v <= 5)
            line.Parity = static_cast<TParity>(v - 1);
        break;
    case ComPort::SetStopSize:
        if (v == 1 || v == 2)
            line.StopBits = static_cast<int32_t>(v);
        break;
    case ComPort::SetControl:
        if (v == ComPort::FlowNone)
            line.Flow = TFlowControl::None;
        else if (v == ComPort::FlowXonXoff)
            line.Flow = TFlowControl::XonXoff;
        else if (v == ComPort::FlowHardware)
            line.Flow = TFlowControl::RtsCts;
        break;
    default:
        break;
    }
    if (line != *InForce) {
        InForce = line;
        LineChanged = true;
    }
}

std::string TRfc2217Link::Read() {
    const std::string raw = ReceiveRaw();
    if (raw.empty())
        return {};
    Input.Clear();
    Codec.Feed(raw, Input);
    for (const TComPortAnswer& answer : Input.Answers)
        Apply(answer);
    // Feed may just have seen the agreement, so waiting requests are encoded here, behind the
    // replies.
    Pending += Input.Reply;
    SendRequests();
    FlushPending();
    Keep(0);
    return std::move(Input.Data);
}

size_t TRfc2217Link::Write(const char* bytes, size_t size) {
    // Pending may hold the second half of an escaped byte or part of a request; new data in
    // between would break the stream.
    if (!FlushPending())
        return 0;
    const std::string_view data(bytes, std::min(size, WriteChunk));
    const std::string wire = Codec.EncodeData(data);
    const size_t sent = SendRaw(wire.data(), wire.size());
    if (sent == wire.size())
        return data.size();
    // Counts the caller's bytes that went out; one cut in the middle of
    // an escaped byte leaves its second half to go first next time.
    size_t taken = 0;
    // In hex, the bytes 61 FF 62 become 61 FF FF 62 on the wire. If 2 bytes went out, at moves to
    // 1 and then 3 while taken reaches 2; wire[2], the second FF, goes to Pending and 2 is
    // returned.
    size_t at = 0;
    while (at < sent)
        at += Codec.EncodedSize(data, taken++);
    if (at > sent)
        Pending = wire.substr(sent, at - sent);
    return taken;
}

bool TRfc2217Link::ModemLines(uint32_t& lines) {
    lines = 0;
    if (!ModemState)
        return false;
    const uint8_t m = *ModemState;
    lines = (m & ComPort::ModemCts ? ModemCTS : 0) | (m & ComPort::ModemDsr ? ModemDSR : 0) |
            (m & ComPort::ModemRing ? ModemRing : 0) |
            (m & ComPort::ModemCarrier ? ModemCarrier : 0) | (Dtr ? ModemDTR : 0) |
            (Rts ? ModemRTS : 0);
    return true;
}

bool TRfc2217Link::SetModemLines(uint32_t lines, bool raised) {
    // Only DTR and RTS can be driven; a mask that is empty or names another line is turned down
    // whole.
    if (lines == 0 || (lines & ~(ModemDTR | ModemRTS)) != 0) {
        Keep(EINVAL);
        return false;
    }
    if (!IsOpen()) {
        Keep(EBADF);
        return false;
    }
    if (Refused())
        return false;
    if (lines & ModemDTR) {
        UnsentDtr = raised;
        Dtr = raised;
    }
    if (lines & ModemRTS) {
        UnsentRts = raised;
        Rts = raised;
    }
    SendRequests();
    Keep(0);
    return true;
}

bool TRfc2217Link::SetBreak(bool on) {
    if (!IsOpen()) {
        Keep(EBADF);
        return false;
    }
    if (Refused())
        return false;
    UnsentBreak = on;
    SendRequests();
    Keep(0);
    return true;
}

bool TRfc2217Link::Purge() {
    if (!IsOpen()) {
        Keep(EBADF);
        return false;
    }
    if (Refused())
        return false;
    UnsentPurge = true;
    SendRequests();
    Keep(0);
    return true;
}
