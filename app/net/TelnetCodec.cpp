/*
 * Separates Telnet from a serial device's bytes in both directions. Start gives the opening
 * offers, to be sent before data. Feed runs each received byte through Step, whose State outlives
 * the call, so a sequence cut between two reads is still understood; the results land in Data,
 * Answers and Reply of the caller's TTelnetInput. Negotiate keeps one state per option and side,
 * Local for what we do and Remote for what the server does. EncodeData escapes outgoing data, and
 * the ComPortRequest functions build framed com-port commands.
 */
#include "TelnetCodec.h"

namespace {
using namespace Telnet;

std::string Command(uint8_t verb, uint8_t option) {
    return std::string(
        {static_cast<char>(Iac), static_cast<char>(verb), static_cast<char>(option)});
}

bool WeDo(uint8_t option, bool comPort) {
    return option == Binary || option == SuppressGoAhead || (comPort && option == ComPortOption);
}

bool ServerMayDo(uint8_t option) {
    return option == Binary || option == SuppressGoAhead;
}

// The answer's payload length each com-port command carries.
int AnswerLength(uint8_t command) {
    switch (command) {
    case ComPort::SetBaudRate:
        return 4;
    case ComPort::SetDataSize:
    case ComPort::SetParity:
    case ComPort::SetStopSize:
    case ComPort::SetControl:
    case ComPort::NotifyLineState:
    case ComPort::NotifyModemState:
    case ComPort::SetLineStateMask:
    case ComPort::SetModemStateMask:
    case ComPort::PurgeData:
        return 1;
    default:
        return -1;
    }
}
} // namespace

std::string TTelnetCodec::Start(bool comPort) {
    std::string out;
    OfferComPort = comPort;
    if (comPort) {
        Local[ComPortOption] = TOption::WantYes;
        out += Command(Will, ComPortOption);
    }
    // These two are asked for in both directions, the com-port option only as something we do.
    // WantYes marks a request as open, so Negotiate takes the server's agreement as an answer and
    // does not reply.
    for (const uint8_t option : {Binary, SuppressGoAhead}) {
        Local[option] = TOption::WantYes;
        Remote[option] = TOption::WantYes;
        out += Command(Will, option) + Command(Do, option);
    }
    return out;
}

// RFC 1143's rules, less the queue we never need (we never switch an
// option off): a request is answered once, an answer never.
void TTelnetCodec::Negotiate(uint8_t verb, uint8_t option, std::string& reply) {
    const bool ask = verb == Will || verb == Do;
    const bool server = verb == Will || verb == Wont; // about what the server does
    TOption& state = server ? Remote[option] : Local[option];
    const bool wasYes = state == TOption::Yes;
    if (ask) {
        if (state == TOption::No) {
            const bool accept = server ? ServerMayDo(option) : WeDo(option, OfferComPort);
            state = accept ? TOption::Yes : TOption::No;
            reply += Command(server ? (accept ? Do : Dont) : (accept ? Will : Wont), option);
        } else {
            // Either the answer to our request or a repeat of what holds; a reply here could start
            // an endless exchange.
            state = TOption::Yes;
        }
    } else {
        // Only the end of an agreed option is confirmed. A refusal of our own request, from
        // WantYes, is an answer and gets none.
        if (wasYes)
            reply += Command(server ? Dont : Wont, option);
        if (!server && option == ComPortOption && state == TOption::WantYes)
            ComPortNo = true;
        state = TOption::No;
    }
}

void TTelnetCodec::EndSubNegotiation(TTelnetInput& out) {
    if (SbOption != ComPortOption || SbPayload.empty())
        return;
    const auto code = static_cast<uint8_t>(SbPayload[0]);
    if (code < ComPort::AnswerOffset)
        return; // the server's own requests: nothing we serve
    const auto command = static_cast<uint8_t>(code - ComPort::AnswerOffset);
    const int length = AnswerLength(command);
    // One byte of the payload is the command, hence the + 1: a speed answer needs 5 bytes, and one
    // of another size is ignored.
    if (length < 0 || SbPayload.size() != static_cast<size_t>(length) + 1)
        return;
    // Most significant byte first: 00 01 C2 00 in hex gives 115200.
    uint32_t value = 0;
    for (size_t i = 1; i < SbPayload.size(); ++i)
        value = (value << 8) | static_cast<uint8_t>(SbPayload[i]);
    out.Answers.push_back({command, value});
}

void TTelnetCodec::Feed(std::string_view input, TTelnetInput& out) {
    for (const char c : input)
        Step(static_cast<uint8_t>(c), out);
}

void TTelnetCodec::Step(uint8_t b, TTelnetInput& out) {
    switch (State) {
    // The CR is already in Data. A NUL after it is dropped, while another byte goes on as ordinary
    // data or the start of a command, so CR LF comes through whole.
    case TState::Cr:
        State = TState::Data;
        if (b == 0)
            break; // CR NUL is a bare CR outside binary mode
        [[fallthrough]];
    case TState::Data:
        if (b == Iac) {
            State = TState::Iac;
        } else {
            out.Data += static_cast<char>(b);
            if (b == '\r' && !ServerBinary())
                State = TState::Cr;
        }
        break;
    case TState::Iac:
        State = TState::Data;
        if (b == Iac) {
            out.Data += static_cast<char>(b);
        } else if (b >= Will) {
            Verb = b;
            State = TState::Verb;
        } else if (b == Sb) {
            State = TState::Sb;
        } // any other command means nothing to a serial line
        break;
    case TState::Verb:
        Negotiate(Verb, b, out.Reply);
        State = TState::Data;
        break;
    case TState::Sb:
        SbOption = b;
        SbPayload.clear();
        State = TState::SbPayload;
        break;
    case TState::SbPayload:
        if (b == Iac)
            State = TState::SbIac;
        else
            AddToSubNegotiation(b);
        break;
    case TState::SbIac:
        if (b == Iac) {
            // Set first, because AddToSubNegotiation may move State to Data when the limit is
            // reached.
            State = TState::SbPayload;
            AddToSubNegotiation(b);
        } else if (b == Se) {
            EndSubNegotiation(out);
            State = TState::Data;
        } else {
            // Any other command breaks it off and counts as a command.
            SbPayload.clear();
            // The Iac was already read, so b is handled as the byte after it. The Iac state does
            // not call Step again, which ends the recursion after one level.
            State = TState::Iac;
            Step(b, out);
        }
        break;
    }
}

void TTelnetCodec::AddToSubNegotiation(uint8_t b) {
    if (SbPayload.size() == SubNegotiationLimit) {
        // Too long to be one of ours: dropped, and what follows is data
        // again, so an endless one cannot swallow the line.
        SbPayload.clear();
        State = TState::Data;
        return;
    }
    SbPayload += static_cast<char>(b);
}

// TRfc2217Link::Write recounts a partial send with this, so it must agree byte for byte with
// EncodeData. With our Binary option off, a CR at the end of data also counts 2, since what
// follows it is not known.
size_t TTelnetCodec::EncodedSize(std::string_view data, size_t i) const {
    const char c = data[i];
    if (static_cast<uint8_t>(c) == Iac)
        return 2;
    // Binary counts from the moment we asked for it: a server that agreed
    // (ser2net does so on our WILL) would keep a NUL we added as data.
    if (c == '\r' && Local[Binary] == TOption::No && (i + 1 == data.size() || data[i + 1] != '\n'))
        return 2;
    return 1;
}

std::string TTelnetCodec::EncodeData(std::string_view data) const {
    std::string out;
    out.reserve(data.size() + data.size() / 16 + 2);
    for (size_t i = 0; i < data.size(); ++i) {
        const char c = data[i];
        out += c;
        if (EncodedSize(data, i) == 2)
            out += c == '\r' ? '\0' : c;
    }
    return out;
}

std::string ComPortRequest(uint8_t command, std::string_view payload) {
    std::string out = {static_cast<char>(Iac), static_cast<char>(Sb),
                       static_cast<char>(ComPortOption), static_cast<char>(command)};
    // A lone FF in a value would be read as the start of a command, so 255 as four bytes goes out
    // as 00 00 00 FF FF in hex.
    for (const char c : payload) {
        out += c;
        if (static_cast<uint8_t>(c) == Iac)
            out += c;
    }
    out += static_cast<char>(Iac);
    out += static_cast<char>(Se);
    return out;
}

std::string ComPortRequest32(uint8_t command, uint32_t value) {
    const char bytes[] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                          static_cast<char>(value >> 8), static_cast<char>(value)};
    // The length is given because the bytes may hold zeros, where a view made from a bare pointer
    // would stop.
    return ComPortRequest(command, std::string_view(bytes, 4));
}

std::string ComPortRequest8(uint8_t command, uint8_t value) {
    const char byte = static_cast<char>(value);
    return ComPortRequest(command, std::string_view(&byte, 1));
}
