#pragma once
// A serial port served with RFC 2217 (rfc2217://HOST:PORT): the bytes, and
// the line's settings, DTR, RTS, break and modem lines through the server.
//
// Nothing waits for the server: a request goes out and its answer, when
// one comes, arrives with the data in a later Read and becomes the value
// in force. Until then the value asked for stands. Requests made before
// the server agreed to the com-port option wait in the link (only the
// newest of each) and go out when it agrees.

#include "SocketLink.h"
#include "TelnetCodec.h"

#include <optional>

class TRfc2217Link : public TSocketLink {
  public:
    explicit TRfc2217Link(int32_t connectBoundMs = kConnectBound);

    // Asks for the settings and returns them as the values in force for
    // now; answers replace them as they come (see TakeLineChange). Nothing,
    // EOPNOTSUPP, once the server refused the com-port option.
    std::optional<TLineSettings> Configure(const TLineSettings& wanted) override;
    // The values in force: the server's answers over what was asked.
    std::optional<TLineSettings> ReadLine() override;
    // True once after an answer changed the values in force.
    bool TakeLineChange() override;

    // The device's bytes, Telnet taken out; answers and negotiation are
    // handled on the way.
    std::string Read() override;
    // Counts the caller's bytes: an 0xFF goes out doubled.
    size_t Write(const char* bytes, size_t size) override;

    // CTS, DSR, Ring and Carrier as the server last notified them, DTR and
    // RTS as last set (or answered); false until the first notification.
    bool ModemLines(uint32_t& lines) override;
    // Sends SET-CONTROL; true when it went out or waits for the server's
    // agreement. ser2net 4 answers some of these with nothing, so no
    // answer is expected.
    bool SetModemLines(uint32_t lines, bool raised) override;
    bool SetBreak(bool on) override;
    // PURGE-DATA for both directions on the server's device.
    bool Purge();

  protected:
    void Connected() override;

  private:
    void SendRequests();
    void Apply(const TComPortAnswer& answer);
    bool Refused();

    TTelnetCodec Codec;
    TTelnetInput Input;
    // Asked for but not sent yet: the server has not agreed.
    std::optional<TLineSettings> UnsentLine;
    std::optional<bool> UnsentDtr;
    std::optional<bool> UnsentRts;
    std::optional<bool> UnsentBreak;
    bool UnsentPurge = false;

    std::optional<TLineSettings> InForce;
    bool LineChanged = false;
    bool Dtr = true; // the server's device opens with DTR and RTS up
    bool Rts = true;
    std::optional<uint8_t> ModemState;
};
