#pragma once
// Telnet (RFC 854) with the COM-PORT-OPTION (RFC 2217), as a client: takes
// what the server sends, in pieces cut anywhere, and gives back the data
// bytes, the replies the negotiation needs and the com-port answers. Builds
// what goes out. No socket, no clock: everything the server sends is
// untrusted, so nothing here grows with the input beyond one call's output.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Telnet {
inline constexpr uint8_t Se = 240;
inline constexpr uint8_t Nop = 241;
inline constexpr uint8_t Sb = 250;
inline constexpr uint8_t Will = 251;
inline constexpr uint8_t Wont = 252;
inline constexpr uint8_t Do = 253;
inline constexpr uint8_t Dont = 254;
inline constexpr uint8_t Iac = 255;

inline constexpr uint8_t Binary = 0;
inline constexpr uint8_t Echo = 1;
inline constexpr uint8_t SuppressGoAhead = 3;
inline constexpr uint8_t ComPortOption = 44;
} // namespace Telnet

// The client's COM-PORT-OPTION commands; the server answers with the same
// code + 100.
namespace ComPort {
inline constexpr uint8_t Signature = 0;
inline constexpr uint8_t SetBaudRate = 1;
inline constexpr uint8_t SetDataSize = 2;
inline constexpr uint8_t SetParity = 3;
inline constexpr uint8_t SetStopSize = 4;
inline constexpr uint8_t SetControl = 5;
inline constexpr uint8_t NotifyLineState = 6;
inline constexpr uint8_t NotifyModemState = 7;
inline constexpr uint8_t SetLineStateMask = 10;
inline constexpr uint8_t SetModemStateMask = 11;
inline constexpr uint8_t PurgeData = 12;
inline constexpr uint8_t AnswerOffset = 100;

// SET-CONTROL values.
inline constexpr uint8_t FlowQuery = 0;
inline constexpr uint8_t FlowNone = 1;
inline constexpr uint8_t FlowXonXoff = 2;
inline constexpr uint8_t FlowHardware = 3;
inline constexpr uint8_t BreakQuery = 4;
inline constexpr uint8_t BreakOn = 5;
inline constexpr uint8_t BreakOff = 6;
inline constexpr uint8_t DtrQuery = 7;
inline constexpr uint8_t DtrOn = 8;
inline constexpr uint8_t DtrOff = 9;
inline constexpr uint8_t RtsQuery = 10;
inline constexpr uint8_t RtsOn = 11;
inline constexpr uint8_t RtsOff = 12;

// NOTIFY-MODEMSTATE bits.
inline constexpr uint8_t ModemCts = 0x10;
inline constexpr uint8_t ModemDsr = 0x20;
inline constexpr uint8_t ModemRing = 0x40;
inline constexpr uint8_t ModemCarrier = 0x80;
} // namespace ComPort

// One com-port sub-negotiation from the server: Command is the client's
// code (the answer's code - 100), Value the number it carries (the baud
// rate, or the one byte of the others).
struct TComPortAnswer {
    uint8_t Command;
    uint32_t Value;
    bool operator==(const TComPortAnswer&) const = default;
};

// What one piece of input gave.
struct TTelnetInput {
    std::string Data;  // the device's bytes, commands taken out
    std::string Reply; // negotiation answers to send back as they are
    std::vector<TComPortAnswer> Answers;
    void Clear() {
        Data.clear();
        Reply.clear();
        Answers.clear();
    }
};

class TTelnetCodec {
  public:
    // A sub-negotiation longer than this is dropped: com-port ones carry at
    // most 4 bytes, a signature a short text.
    static constexpr size_t SubNegotiationLimit = 64;

    // What the client says first: it will speak COM-PORT-OPTION (or, for
    // a plain Telnet port, not), and wants BINARY and SUPPRESS-GO-AHEAD
    // both ways. The server's matching offers then count as answers.
    std::string Start(bool comPort);

    // Appends what `input` gives to `out`.
    void Feed(std::string_view input, TTelnetInput& out);

    // The server agreed to COM-PORT-OPTION (DO 44) / refused it.
    bool ComPortAgreed() const { return Local[Telnet::ComPortOption] == TOption::Yes; }
    bool ComPortRefused() const { return ComPortNo; }
    // The server sends binary: CR stands alone, no NUL added after it.
    bool ServerBinary() const { return Remote[Telnet::Binary] == TOption::Yes; }
    // We send binary: our CR needs no NUL.
    bool ClientBinary() const { return Local[Telnet::Binary] == TOption::Yes; }

    // Bytes held between calls: a sub-negotiation not yet ended.
    size_t BufferedBytes() const { return SbPayload.size(); }

    // Data for the server: every 0xFF doubled, and, unless binary mode was
    // asked for or agreed, a CR not followed by LF in the same piece gets a
    // NUL after it.
    std::string EncodeData(std::string_view data) const;
    // How many bytes data[i] takes in EncodeData(data): 1 or 2.
    size_t EncodedSize(std::string_view data, size_t i) const;

  private:
    enum class TOption : uint8_t { No, Yes, WantYes };
    enum class TState : uint8_t { Data, Cr, Iac, Verb, Sb, SbPayload, SbIac };

    void Step(uint8_t b, TTelnetInput& out);
    void Negotiate(uint8_t verb, uint8_t option, std::string& reply);
    void AddToSubNegotiation(uint8_t b);
    void EndSubNegotiation(TTelnetInput& out);

    TState State = TState::Data;
    uint8_t Verb = 0;
    uint8_t SbOption = 0;
    std::string SbPayload;
    std::array<TOption, 256> Local{};  // what we do, as the server asked (DO/DONT)
    std::array<TOption, 256> Remote{}; // what the server does (WILL/WONT)
    bool OfferComPort = false;
    bool ComPortNo = false;
};

// IAC SB 44 <command> <payload, 0xFF doubled> IAC SE.
std::string ComPortRequest(uint8_t command, std::string_view payload);
// The same with a 4-byte big-endian number (SET-BAUDRATE) or one byte.
std::string ComPortRequest32(uint8_t command, uint32_t value);
std::string ComPortRequest8(uint8_t command, uint8_t value);
