#pragma once
// A serial port served over TCP as a link: tcp://HOST:PORT passes bytes
// only (ser2net's raw mode, most Wi-Fi bridges). The name lookup and the
// connect run in steps (Open, then FinishOpen) so the caller never waits;
// the socket is non-blocking from the start.

#include "DeadlinePoll.h"
#include "NameLookup.h"
#include "PortAddress.h"
#include "PortLink.h"

#include <memory>
#include <string>

// How long the lookup and the connect may take together, in ms.
inline constexpr int32_t kConnectBound = 5000;

class TSocketLink : public TPortLink {
  public:
    explicit TSocketLink(int32_t connectBoundMs = kConnectBound);
    ~TSocketLink() override;

    // Takes "tcp://HOST:PORT" (an RFC 2217 link "rfc2217://HOST:PORT").
    // Fails at once for a malformed address (EINVAL), a numeric address
    // refused at once or a name under .invalid (EAI_NONAME); else
    // InProgress. Failures after that: the lookup's EAI_* code (negative)
    // with glibc's text, the connect's errno (ECONNREFUSED), ETIMEDOUT when
    // the bound ran out.
    TOpenResult Open(const std::string& address) override;
    TOpenResult FinishOpen() override;
    bool IsOpen() const override { return Stage == TStage::Open; }
    const std::string& Address() const override { return Typed; }
    // -1 while the name is looked up; while connecting, the socket of the
    // address being tried (it changes when one fails and the next is tried).
    int Descriptor() const override { return Fd; }

    // Raw TCP carries no line settings: nothing, EOPNOTSUPP.
    std::optional<TLineSettings> Configure(const TLineSettings& wanted) override;
    std::optional<TLineSettings> ReadLine() override;

    // The server closing the connection reads as ECONNRESET: device gone.
    std::string Read() override;
    // While the open is in progress: true once FinishOpen has an outcome
    // (the lookup ended, the connect succeeded or failed).
    bool WaitReadable(int32_t milliseconds) override;
    size_t Write(const char* bytes, size_t size) override;
    int32_t BytesUnsent() override;

    // Raw TCP has no modem lines (ENOTTY) and cannot send a break
    // (EOPNOTSUPP).
    bool ModemLines(uint32_t& lines) override;
    bool SetModemLines(uint32_t lines, bool raised) override;
    bool SetBreak(bool on) override;

    void Close() override;
    int32_t LastError() const override { return Error; }
    std::string LastErrorText() const override { return ErrorText; }

  protected:
    explicit TSocketLink(TPortKind kind, int32_t connectBoundMs);

    // Runs once the connection stands, before Open is answered.
    virtual void Connected() {}

    // One read of the socket: the bytes, or empty with LastError 0 (nothing
    // there) or the error.
    std::string ReceiveRaw();
    // Sends what the socket takes now; the count, 0 with LastError 0 when
    // it is full, 0 with the errno when it failed.
    size_t SendRaw(const char* bytes, size_t size);
    // Bytes that must go out before any more data (protocol replies, the
    // rest of an escaped byte). True when none are left.
    bool FlushPending();

    void Keep(int32_t code);
    void Keep(int32_t code, std::string text);

    std::string Pending;

  private:
    enum class TStage { Closed, LookingUp, Connecting, Open };

    TOpenResult Advance();
    TOpenResult Fail(int32_t code, std::string text);
    void CloseSocket();

    const TPortKind Kind;
    const int32_t ConnectBound;
    TStage Stage = TStage::Closed;
    std::string Typed;
    int Fd = -1;
    std::unique_ptr<TNameLookup> Lookup;
    size_t NextAddress = 0;
    int32_t ConnectError = 0;
    TDeadline Deadline{0};
    int32_t Error = 0;
    std::string ErrorText;
    std::string ReadBuffer;
};
