// The Telnet/RFC 2217 codec: what a server's bytes give, whole and cut at
// every place; what goes out; and the round trip of any data.

#include "TelnetCodec.h"
#include "SeededRandom.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {
using namespace Telnet;

// Takes ints so that named protocol bytes and plain numbers such as 0xC2 can stand in one list,
// each narrowed to a char. The length comes from the list, so zero bytes survive: B({0, 1, 0xC2,
// 0}) is four bytes long, where a string made from a literal would end at the first NUL.
std::string B(std::initializer_list<int> bytes) {
    std::string out;
    for (const int b : bytes)
        out += static_cast<char>(b);
    return out;
}

// A complete three-byte negotiation. Both arguments go in unescaped, as IAC doubling applies to
// data and payloads, not to the verb and option.
std::string Cmd(uint8_t verb, uint8_t option) {
    return B({Iac, verb, option});
}

// The answer's code is the client's command plus AnswerOffset, which is how the two directions are
// told apart on the wire. The payload is inserted as given: a caller that wants 0xFF in it must
// write it doubled, as the DoubledIacInsideAnAnswer row does, or the codec would read the 0xFF as
// the start of a command.
std::string Answer(uint8_t command, const std::string& payload) {
    return B({Iac, Sb, ComPortOption, command + ComPort::AnswerOffset}) + payload + B({Iac, Se});
}

// ser2net 4's greeting, as seen on the wire.
const std::string Ser2netGreeting = Cmd(Will, SuppressGoAhead) + Cmd(Do, SuppressGoAhead) +
                                    Cmd(Will, Echo) + Cmd(Dont, Echo) + Cmd(Do, Binary) +
                                    Cmd(Will, Binary) + Cmd(Do, ComPortOption);

// One server stream and what the codec must make of it: bytes for the user, bytes to send back,
// and decoded com-port answers. Each is the sum over the whole input, however many reads it came
// in, so a row says nothing about which read delivered what.
struct CodecRow {
    const char* Name;
    std::string Input;
    std::string Data;
    // Counts from after the setup in StartedCodec. Empty means that the codec must stay silent,
    // which matters for confirmations and repeats: answering those could keep two ends replying to
    // each other without end.
    std::string Reply;
    // In order of arrival, with the code already back to the client's number and the payload read
    // as one big-endian value: the bytes 0, 1, 0xC2, 0 become 115200. A payload of the wrong
    // length or an unknown code yields no entry.
    std::vector<TComPortAnswer> Answers;
    // Decides what a NUL after a CR means. In binary it is data and stays; otherwise CR NUL stands
    // for a bare CR and the NUL is taken out.
    bool ServerBinary = true;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the row type's
// namespace. Without it a failure would print the row as raw bytes.
void PrintTo(const CodecRow& row, std::ostream* os) {
    *os << row.Name;
}

// A client that has said its greeting; with `serverBinary` the server
// has agreed to send binary.
TTelnetCodec StartedCodec(bool serverBinary) {
    TTelnetCodec codec;
    // Has to come before the server's WILL BINARY: the greeting contains DO BINARY, which makes
    // that WILL a confirmation and not a new offer. The greeting bytes returned here are dropped,
    // as GreetingAndRequests checks them.
    codec.Start(true);
    if (serverBinary) {
        // Kept apart from the caller's input so that nothing from the setup can show up in a row's
        // expected reply.
        TTelnetInput ignored;
        codec.Feed(Cmd(Will, Binary), ignored);
    }
    return codec;
}

// EXPECT and not ASSERT, so that one run shows whether data, reply and answers are all wrong or
// just one of them. The text in `how` tells which way of cutting failed.
void ExpectGives(const CodecRow& row, const TTelnetInput& got, const std::string& how) {
    EXPECT_EQ(got.Data, row.Data) << how;
    EXPECT_EQ(got.Reply, row.Reply) << how;
    EXPECT_EQ(got.Answers, row.Answers) << how;
}

class Codec : public testing::TestWithParam<CodecRow> {};

// The same result whole, byte by byte and cut once at every place: a
// command split across reads must not leak into the data.
TEST_P(Codec, GivesTheSameWhereverTheInputIsCut) {
    const CodecRow& row = GetParam();
    {
        // Each pass starts with a new codec, because agreed options and a half-read command live
        // in it and would change what the next pass gives.
        TTelnetCodec codec = StartedCodec(row.ServerBinary);
        TTelnetInput got;
        codec.Feed(row.Input, got);
        ExpectGives(row, got, "whole");
    }
    {
        TTelnetCodec codec = StartedCodec(row.ServerBinary);
        TTelnetInput got;
        // All the reads share one `got`: Feed adds to it and does not clear it, so the sum can be
        // compared with the row as in the whole pass.
        for (const char c : row.Input)
            codec.Feed(std::string_view(&c, 1), got);
        ExpectGives(row, got, "byte by byte");
    }
    // From 1 to size - 1, so that neither part is empty: the seven bytes of "hello\r\n" give six
    // cuts. Together the cuts stop the codec in each state the input leads it through.
    for (size_t cut = 1; cut < row.Input.size(); ++cut) {
        TTelnetCodec codec = StartedCodec(row.ServerBinary);
        TTelnetInput got;
        codec.Feed(std::string_view(row.Input).substr(0, cut), got);
        codec.Feed(std::string_view(row.Input).substr(cut), got);
        ExpectGives(row, got, "cut at " + std::to_string(cut));
    }
}

// Must stay longer than SubNegotiationLimit. The row using it expects size - limit - 1 of these
// bytes back as data, and a shorter string would make that unsigned difference wrap round to a
// huge length.
const std::string Long(100, 'x');

// Rows that drop something put plain letters around it, so a lost or leaked byte shows in the
// data. MalformedAnswersDropped covers a two-byte baud rate, a two-byte parity, an unknown code,
// an empty body, another option, and a command without AnswerOffset; "abcdefg" proves that reading
// resumes after each. In the overlong row the codec swallows the limit plus one of the x bytes,
// returns the others as data, and still decodes the answer that follows.
INSTANTIATE_TEST_SUITE_P(
    Server, Codec,
    testing::Values(
        CodecRow{"PlainData", "hello\r\n", "hello\r\n", "", {}},
        CodecRow{"DoubledIacIsOneDataByte", B({'a', Iac, Iac, 'b'}), B({'a', 0xFF, 'b'}), "", {}},
        CodecRow{"DataThatLooksLikeACommand",
                 B({Iac, Iac, Will, 1, Iac, Iac, Iac, Iac}),
                 B({0xFF, Will, 1, 0xFF, 0xFF}),
                 "",
                 {}},
        // Our greeting asked for all of it, except ECHO: only that is answered.
        CodecRow{
            "Ser2netGreetingAnswersOnlyEcho", Ser2netGreeting + "ok", "ok", Cmd(Dont, Echo), {}},
        CodecRow{"UnknownOptionsRefused",
                 Cmd(Do, 24) + Cmd(Will, 31) + "x",
                 "x",
                 Cmd(Wont, 24) + Cmd(Dont, 31),
                 {}},
        CodecRow{"RefusalsAndRepeatsAreNotAnswered",
                 Cmd(Wont, 24) + Cmd(Dont, 31) + Cmd(Do, Binary) + Cmd(Do, Binary) +
                     Cmd(Will, SuppressGoAhead) + Cmd(Will, SuppressGoAhead),
                 "",
                 "",
                 {}},
        CodecRow{"SwitchingOffIsAcknowledgedOnce",
                 Cmd(Do, Binary) + Cmd(Dont, Binary) + Cmd(Dont, Binary),
                 "",
                 Cmd(Wont, Binary),
                 {}},
        CodecRow{"OtherCommandsAreDropped",
                 B({'a', Iac, Nop, 'b', Iac, 249, Iac, 242, Iac, 246, Iac, 17, 'c', Iac, Se, 'd'}),
                 "abcd",
                 "",
                 {}},
        CodecRow{"BaudRateAnswer",
                 Answer(ComPort::SetBaudRate, B({0, 1, 0xC2, 0})) + "z",
                 "z",
                 "",
                 {{ComPort::SetBaudRate, 115200}}},
        CodecRow{"DoubledIacInsideAnAnswer",
                 Answer(ComPort::SetBaudRate, B({0, 0, Iac, Iac, Iac, Iac})),
                 "",
                 "",
                 {{ComPort::SetBaudRate, 0xFFFF}}},
        CodecRow{"OneByteAnswers",
                 Answer(ComPort::SetDataSize, B({7})) + Answer(ComPort::SetParity, B({3})) +
                     Answer(ComPort::SetStopSize, B({2})) +
                     Answer(ComPort::SetControl, B({ComPort::DtrOff})) +
                     Answer(ComPort::NotifyModemState, B({0xB0})) +
                     Answer(ComPort::PurgeData, B({3})),
                 "",
                 "",
                 {{ComPort::SetDataSize, 7},
                  {ComPort::SetParity, 3},
                  {ComPort::SetStopSize, 2},
                  {ComPort::SetControl, ComPort::DtrOff},
                  {ComPort::NotifyModemState, 0xB0},
                  {ComPort::PurgeData, 3}}},
        CodecRow{"MalformedAnswersDropped",
                 "a" + Answer(ComPort::SetBaudRate, B({0, 1})) + "b" +
                     Answer(ComPort::SetParity, B({1, 2})) + "c" + Answer(99, B({1})) + "d" +
                     B({Iac, Sb, ComPortOption, Iac, Se}) + "e" +
                     B({Iac, Sb, 24, 0, 'v', 't', Iac, Se}) + "f" +
                     B({Iac, Sb, ComPortOption, ComPort::SetBaudRate, 0, 0, 0, 1, Iac, Se}) + "g",
                 "abcdefg",
                 "",
                 {}},
        CodecRow{"CommandInsideAnAnswerBreaksItOff",
                 B({Iac, Sb, ComPortOption, 102, 8}) + Cmd(Will, 31) + "data",
                 "data",
                 Cmd(Dont, 31),
                 {}},
        // The overlong one is dropped and the rest is data again.
        CodecRow{"EndlessSubNegotiationCannotSwallowTheLine",
                 B({Iac, Sb, ComPortOption}) + Long + Answer(ComPort::SetDataSize, B({8})),
                 std::string(Long.size() - TTelnetCodec::SubNegotiationLimit - 1, 'x'),
                 "",
                 {{ComPort::SetDataSize, 8}}},
        CodecRow{"CrNulIsABareCrOutsideBinary",
                 B({'a', '\r', 0, 'b', '\r', '\n', 0, '\r'}),
                 B({'a', '\r', 'b', '\r', '\n', 0, '\r'}),
                 "",
                 {},
                 false},
        CodecRow{"CrNulStaysInBinary", B({'a', '\r', 0, 'b'}), B({'a', '\r', 0, 'b'}), "", {}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(CodecNegotiation, ComPortAgreedOrRefusedByTheServer) {
    TTelnetCodec agreed;
    agreed.Start(true);
    TTelnetInput got;
    // The greeting holds three agreements: DO for the com-port option, WILL BINARY for what the
    // server sends and DO BINARY for what the client sends. The two binary directions are agreed
    // separately, hence two getters.
    agreed.Feed(Ser2netGreeting, got);
    EXPECT_TRUE(agreed.ComPortAgreed());
    EXPECT_TRUE(agreed.ServerBinary());
    EXPECT_TRUE(agreed.ClientBinary());

    TTelnetCodec refused;
    refused.Start(true);
    // Feed appends, so without this the DONT ECHO sent for the first codec would still be in Reply
    // and fail the check for silence below.
    got.Clear();
    refused.Feed(Cmd(Dont, ComPortOption), got);
    EXPECT_TRUE(refused.ComPortRefused());
    EXPECT_FALSE(refused.ComPortAgreed());
    EXPECT_EQ(got.Reply, "");

    // A plain Telnet client never agrees to be a com-port client.
    TTelnetCodec plain;
    got.Clear();
    // Started without the com-port offer, so the server's DO is a new request and not a
    // confirmation. It needs a WONT, where the DONT above needed no answer.
    plain.Start(false);
    plain.Feed(Cmd(Do, ComPortOption), got);
    EXPECT_EQ(got.Reply, Cmd(Wont, ComPortOption));
    EXPECT_FALSE(plain.ComPortAgreed());
}

TEST(CodecOutput, GreetingAndRequests) {
    TTelnetCodec codec;
    // The order is part of the check, as the strings are compared whole.
    EXPECT_EQ(codec.Start(true), Cmd(Will, ComPortOption) + Cmd(Will, Binary) + Cmd(Do, Binary) +
                                     Cmd(Will, SuppressGoAhead) + Cmd(Do, SuppressGoAhead));
    // 115200 is 0x0001C200, sent highest byte first as 0, 1, 0xC2, 0. Four bytes go out even when
    // the leading ones are zero.
    EXPECT_EQ(ComPortRequest32(ComPort::SetBaudRate, 115200),
              B({Iac, Sb, ComPortOption, 1, 0, 1, 0xC2, 0, Iac, Se}));
    // 0xFF inside a request is doubled too.
    EXPECT_EQ(ComPortRequest32(ComPort::SetBaudRate, 0xFF00FFFF),
              B({Iac, Sb, ComPortOption, 1, Iac, Iac, 0, Iac, Iac, Iac, Iac, Iac, Se}));
    // The one-byte form: command 5 with the single value 12, without padding to four bytes.
    EXPECT_EQ(ComPortRequest8(ComPort::SetControl, ComPort::RtsOff),
              B({Iac, Sb, ComPortOption, 5, 12, Iac, Se}));
}

TEST(CodecOutput, DataEscapedForTheMode) {
    TTelnetCodec binary = StartedCodec(true);
    TTelnetInput got;
    // StartedCodec settled just the server's direction. The server's DO BINARY is what allows the
    // client to send binary, and EncodeData then leaves the CR without a NUL.
    binary.Feed(Cmd(Do, Binary), got);
    EXPECT_EQ(binary.EncodeData(B({'a', Iac, '\r', 'b', Iac, Iac})),
              B({'a', Iac, Iac, '\r', 'b', Iac, Iac, Iac, Iac}));
    // Before the server agreed to binary, a lone CR takes a NUL after it.
    TTelnetCodec text;
    // The first CR is followed by 'a' and gets a NUL, while CR LF goes through as it is. The CR
    // that ends the call counts as a lone one and gets its NUL at once, without waiting to see
    // whether an LF comes in a later call.
    EXPECT_EQ(text.EncodeData(B({'\r', 'a', '\r', '\n', Iac, '\r'})),
              B({'\r', 0, 'a', '\r', '\n', Iac, Iac, '\r', 0}));
}

// Any data, escaped and cut into random reads with commands between them,
// comes out byte for byte.
TEST(CodecRoundTrip, AnyDataSurvivesEscapingAndCommands) {
    // A fixed seed makes a failing round come out the same on the next run.
    TSeededRandom random(17);
    // Each entry is a complete command, and the loop puts it between encoded pieces, never within
    // one, where it could part a doubled IAC. The last one has a doubled IAC in its own payload,
    // which must not reach the data either.
    const std::string commands[] = {Cmd(Do, 24), Cmd(Will, Echo), B({Iac, Nop}),
                                    Answer(ComPort::NotifyModemState, B({0x30})),
                                    Answer(ComPort::SetBaudRate, B({0, 0, Iac, Iac, 0}))};
    for (int round = 0; round < 200; ++round) {
        TTelnetCodec sender = StartedCodec(true);
        TTelnetInput ignored;
        // Both ends must agree on the mode: this sender adds no NUL after a CR, and the receiver,
        // told that the server sends binary, removes none. With one end in text mode, random data
        // with a CR in it would come out changed.
        sender.Feed(Cmd(Do, Binary), ignored);
        TTelnetCodec receiver = StartedCodec(true);
        std::string data;
        std::string wire;
        const uint32_t pieces = 1 + random.Next(8);
        for (uint32_t p = 0; p < pieces; ++p) {
            // 0 to 39 bytes. An empty piece puts two commands directly after each other.
            std::string piece(random.Next(40), '\0');
            for (char& c : piece) // mostly the bytes that matter
                c = static_cast<char>(random.Next(2) ? 0xF0 + random.Next(16) : random.Next(256));
            data += piece;
            wire += sender.EncodeData(piece) + commands[random.Next(5)];
        }
        TTelnetInput got;
        for (size_t at = 0; at < wire.size();) {
            const size_t length = 1 + random.Next(7);
            // Near the end `length` may exceed what is left; substr then cuts it short, and `at`
            // passes the size, which ends the loop.
            receiver.Feed(std::string_view(wire).substr(at, length), got);
            at += length;
        }
        ASSERT_EQ(got.Data, data) << "round " << round;
    }
}

} // namespace
