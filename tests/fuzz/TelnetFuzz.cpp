// What a port server sends is untrusted. Two properties, both on every
// input:
// 1. The input as server bytes: fed whole, byte by byte and in pieces cut
//    by the input itself, it gives the same data, replies and answers; the
//    output never outgrows the input, nothing is held past the limit, and
//    every reply is one well-formed refusal or acceptance of something the
//    input asked for.
// 2. The input as a script for a server: data pieces, escaped, with
//    negotiations, com-port answers and other commands between them. The
//    data that comes out is exactly the data that went in.

#include "TelnetCodec.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {
using namespace Telnet;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void Same(const TTelnetInput& a, const TTelnetInput& b) {
    if (a.Data != b.Data || a.Reply != b.Reply || a.Answers != b.Answers)
        Fail("the result depends on where the input was cut");
}

void CheckReplies(const std::string& reply, std::string_view input) {
    if (reply.size() % 3 != 0)
        Fail("a reply is not a three-byte command");
    // Every IAC verb option in the input, real commands and look-alikes.
    size_t asked[4][256] = {};
    for (size_t i = 0; i + 2 < input.size(); ++i)
        if (static_cast<uint8_t>(input[i]) == Iac && static_cast<uint8_t>(input[i + 1]) >= Will &&
            static_cast<uint8_t>(input[i + 1]) <= Dont)
            ++asked[static_cast<uint8_t>(input[i + 1]) - Will][static_cast<uint8_t>(input[i + 2])];
    size_t answered[2][256] = {}; // about what we do, about what the server does
    for (size_t i = 0; i < reply.size(); i += 3) {
        const auto verb = static_cast<uint8_t>(reply[i + 1]);
        const auto option = static_cast<uint8_t>(reply[i + 2]);
        if (static_cast<uint8_t>(reply[i]) != Iac || verb < Will || verb == Iac)
            Fail("a reply is not a negotiation");
        const bool known = option == Binary || option == SuppressGoAhead || option == ComPortOption;
        if ((verb == Will || verb == Do) && !known)
            Fail("agreed to an option it does not know");
        const bool aboutUs = verb == Will || verb == Wont;
        ++answered[aboutUs ? 0 : 1][option];
    }
    // Each reply answers one request about the same option, never more.
    for (int option = 0; option < 256; ++option) {
        if (answered[0][option] > asked[Do - Will][option] + asked[Dont - Will][option])
            Fail("answered more than it was asked about what it does");
        if (answered[1][option] > asked[0][option] + asked[Wont - Will][option])
            Fail("answered more than it was asked about what the server does");
    }
}

void ServerBytes(std::string_view input) {
    TTelnetCodec whole, bytewise, pieces;
    for (TTelnetCodec* codec : {&whole, &bytewise, &pieces})
        codec->Start(true);
    TTelnetInput a, b, c;
    whole.Feed(input, a);
    for (size_t i = 0; i < input.size(); ++i) {
        bytewise.Feed(input.substr(i, 1), b);
        if (bytewise.BufferedBytes() > TTelnetCodec::SubNegotiationLimit)
            Fail("holds more than the limit");
    }
    for (size_t i = 0; i < input.size();) {
        const size_t length = 1 + static_cast<uint8_t>(input[i]) % 13;
        pieces.Feed(input.substr(i, length), c);
        i += length;
    }
    Same(a, b);
    Same(a, c);
    if (a.Data.size() > input.size() || a.Reply.size() > input.size() ||
        a.Answers.size() * 6 > input.size())
        Fail("the output outgrew the input");
    CheckReplies(a.Reply, input);
}

void ServerScript(std::string_view script) {
    TTelnetCodec sender; // only for its escaping, in binary mode
    TTelnetInput ignored;
    sender.Feed(std::string{char(Iac), char(Do), char(Binary)}, ignored);
    std::string wire{char(Iac), char(Will), char(Binary)};
    std::string data;
    size_t i = 0;
    const auto take = [&](size_t n) {
        const std::string_view piece = script.substr(i, std::min(n, script.size() - i));
        i += piece.size();
        return piece;
    };
    while (i < script.size()) {
        const auto op = static_cast<uint8_t>(script[i++]);
        const size_t arg = op / 4;
        switch (op % 4) {
        case 0: {
            const std::string_view piece = take(arg);
            data += piece;
            wire += sender.EncodeData(piece);
            break;
        }
        case 1: {
            // Binary stays on, so CR NUL in the data stays as it is.
            const std::string_view option = take(1);
            const char o = option.empty() || option[0] == Binary ? 99 : option[0];
            wire += std::string{char(Iac), char(Will + arg % 4), o};
            break;
        }
        case 2:
            wire += ComPortRequest(static_cast<uint8_t>(100 + arg % 16), take(arg % 8));
            break;
        default:
            wire += std::string{char(Iac), char(Nop + arg % 9)};
            break;
        }
    }
    TTelnetCodec receiver;
    receiver.Start(true);
    TTelnetInput got;
    for (size_t at = 0; at < wire.size(); at += 5)
        receiver.Feed(std::string_view(wire).substr(at, 5), got);
    if (got.Data != data)
        Fail("the data that came out is not the data that went in");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(bytes), size);
    ServerBytes(input);
    ServerScript(input);
    return 0;
}
