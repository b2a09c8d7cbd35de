/*
 * Opens a TCP connection in steps and passes bytes over it without blocking. Open parses the
 * address and starts the lookup; Advance, called again through FinishOpen, moves Stage from
 * LookingUp over Connecting to Open, trying one address after another under a single Deadline.
 * From then on ReceiveRaw and SendRaw do the socket calls, and FlushPending sends leftover
 * protocol bytes ahead of new data. Results are left in Error and ErrorText through Keep, so the
 * caller must ask for them before a later call replaces them.
 */
#include "SocketLink.h"

#include "ErrorText.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {
// One read takes at most this much; the caller reads again when more is there.
constexpr size_t ReadSize = 64 * 1024;

void SetOption(int fd, int level, int name, int value) {
    // Best effort: a socket that refuses one still carries bytes.
    (void)setsockopt(fd, level, name, &value, sizeof value);
}
} // namespace

TSocketLink::TSocketLink(int32_t connectBoundMs) : TSocketLink(TPortKind::RawTcp, connectBoundMs) {}

TSocketLink::TSocketLink(TPortKind kind, int32_t connectBoundMs)
    : Kind(kind), ConnectBound(connectBoundMs) {}

TSocketLink::~TSocketLink() {
    CloseSocket();
}

void TSocketLink::Keep(int32_t code) {
    Keep(code, SerialErrorText(code));
}

void TSocketLink::Keep(int32_t code, std::string text) {
    Error = code;
    ErrorText = std::move(text);
}

// Closes first and records afterwards, so the reason outlives the socket. Both arguments are taken
// by value: Advance passes the error held by Lookup, which Close destroys.
TOpenResult TSocketLink::Fail(int32_t code, std::string text) {
    Close();
    Keep(code, std::move(text));
    return TOpenResult::Failed;
}

TOpenResult TSocketLink::Open(const std::string& address) {
    Close();
    Typed = address;
    const TPortEntry entry = ParsePortAddress(address);
    if (!entry.Address || entry.Address->Kind != Kind)
        return Fail(EINVAL,
                    entry.Address
                        ? "Not a " +
                              std::string(Kind == TPortKind::RawTcp ? "tcp://" : "rfc2217://") +
                              " address"
                        : entry.Reason);
    Deadline = TDeadline(ConnectBound);
    Lookup = std::make_unique<TNameLookup>(entry.Address->Host, entry.Address->Port);
    Stage = TStage::LookingUp;
    NextAddress = 0;
    // Stands as the reason if the lookup yields no address at all: then 0 >= 0 ends the loop in
    // Advance before any connect.
    ConnectError = ECONNREFUSED;
    return Advance();
}

TOpenResult TSocketLink::FinishOpen() {
    if (Stage == TStage::Open)
        return TOpenResult::Open;
    if (Stage == TStage::Closed)
        return TOpenResult::Failed;
    return Advance();
}

// Moves the open on as far as it goes without waiting: the lookup, then
// each address in turn until one connects.
TOpenResult TSocketLink::Advance() {
    // An Fd of 0 or more means a connect is under way. After a failure CloseSocket sets it to -1,
    // NextAddress moves on, and the next address is tried in the same call. InProgress is returned
    // only while the lookup runs or a connect is undecided.
    for (;;) {
        if (Stage == TStage::LookingUp) {
            const TNameLookup::TState state = Lookup->Poll();
            if (state == TNameLookup::TState::Failed)
                return Fail(Lookup->Error(), Lookup->ErrorText());
            if (state == TNameLookup::TState::Running)
                return Deadline.Passed() ? Fail(ETIMEDOUT, SerialErrorText(ETIMEDOUT))
                                         : TOpenResult::InProgress;
            Stage = TStage::Connecting;
        }
        if (Fd >= 0) {
            pollfd p{Fd, POLLOUT, 0};
            if (poll(&p, 1, 0) == 0)
                return Deadline.Passed() ? Fail(ETIMEDOUT, SerialErrorText(ETIMEDOUT))
                                         : TOpenResult::InProgress;
            int result = 0;
            socklen_t length = sizeof result;
            // Writable says only that the connect has ended; SO_ERROR tells how, with 0 for
            // success.
            if (getsockopt(Fd, SOL_SOCKET, SO_ERROR, &result, &length) != 0)
                result = errno;
            if (result == 0)
                break;
            ConnectError = result;
            CloseSocket();
            ++NextAddress;
        }
        const auto& addresses = Lookup->Addresses();
        if (NextAddress >= addresses.size())
            return Fail(ConnectError, SerialErrorText(ConnectError));
        if (Deadline.Passed())
            return Fail(ETIMEDOUT, SerialErrorText(ETIMEDOUT));
        const TSocketAddress& to = addresses[NextAddress];
        Fd = socket(to.Address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (Fd < 0)
            return Fail(errno, SerialErrorText(errno));
        if (connect(Fd, reinterpret_cast<const sockaddr*>(&to.Address), to.Length) == 0)
            break;
        if (errno != EINPROGRESS) {
            // Saved before CloseSocket, whose close may change errno.
            ConnectError = errno;
            CloseSocket();
            ++NextAddress;
        }
    }
    Lookup.reset();
    Stage = TStage::Open;
    // Typed lines go out at once, not when Nagle's timer says.
    SetOption(Fd, IPPROTO_TCP, TCP_NODELAY, 1);
    // A server that vanished without closing (power cut, cable) is noticed
    // within half a minute instead of hours.
    SetOption(Fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    // Probing starts after 10 s of silence and repeats every 5 s. The 30000 ms bound covers bytes
    // sent but not acknowledged, a time in which no keepalive probes go out.
    SetOption(Fd, IPPROTO_TCP, TCP_KEEPIDLE, 10);
    SetOption(Fd, IPPROTO_TCP, TCP_KEEPINTVL, 5);
    SetOption(Fd, IPPROTO_TCP, TCP_KEEPCNT, 3);
    SetOption(Fd, IPPROTO_TCP, TCP_USER_TIMEOUT, 30000);
    // Stage has to be Open by now, because SendRaw refuses any other. Connected may queue opening
    // bytes in Pending; whatever the socket does not take at once stays there for the next flush.
    Keep(0);
    Connected();
    FlushPending();
    Keep(0);
    return TOpenResult::Open;
}

std::optional<TLineSettings> TSocketLink::Configure(const TLineSettings& wanted) {
    (void)wanted;
    return ReadLine();
}

std::optional<TLineSettings> TSocketLink::ReadLine() {
    Keep(EOPNOTSUPP, "A raw TCP port has no line settings: the server keeps its own");
    return std::nullopt;
}

std::string TSocketLink::ReceiveRaw() {
    if (Stage != TStage::Open) {
        Keep(EBADF);
        return {};
    }
    ReadBuffer.resize(ReadSize);
    const ssize_t got = recv(Fd, ReadBuffer.data(), ReadBuffer.size(), MSG_DONTWAIT);
    if (got > 0) {
        Keep(0);
        return ReadBuffer.substr(0, static_cast<size_t>(got));
    }
    if (got == 0) // the server closed: as good as a reset to us
        Keep(ECONNRESET);
    else
        Keep(errno == EAGAIN || errno == EINTR ? 0 : errno);
    return {};
}

std::string TSocketLink::Read() {
    return ReceiveRaw();
}

bool TSocketLink::WaitReadable(int32_t milliseconds) {
    if (Stage == TStage::LookingUp) {
        // No descriptor yet: glibc's thread gives no sign, so look now and then.
        const TDeadline deadline(milliseconds);
        while (Lookup->Poll() == TNameLookup::TState::Running && !deadline.Passed())
            poll(nullptr, 0, deadline.RemainingMs() < 0 ? 5 : std::min(deadline.RemainingMs(), 5));
        Keep(0);
        return Lookup->Poll() != TNameLookup::TState::Running;
    }
    if (Fd < 0 || Stage == TStage::Closed) {
        Keep(EBADF);
        return false;
    }
    // While connecting, ready means the connect has an outcome for FinishOpen.
    const short events = Stage == TStage::Connecting ? POLLOUT : POLLIN;
    short revents = 0;
    const int ready = PollUntil(Fd, events, TDeadline(milliseconds), revents);
    // Running out of time is no error: it gives false with LastError 0, while a failed poll gives
    // false with its errno.
    Keep(ready < 0 ? errno : 0);
    return ready > 0;
}

size_t TSocketLink::SendRaw(const char* bytes, size_t size) {
    if (Stage != TStage::Open) {
        Keep(EBADF);
        return 0;
    }
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE; without it SIGPIPE would by
    // default end the process.
    const ssize_t sent = send(Fd, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent >= 0) {
        Keep(0);
        return static_cast<size_t>(sent);
    }
    Keep(errno == EAGAIN || errno == EINTR ? 0 : errno);
    return 0;
}

bool TSocketLink::FlushPending() {
    if (Pending.empty())
        return true;
    const size_t sent = SendRaw(Pending.data(), Pending.size());
    // A partial send drops just the front, so the rest keeps its order and goes first next time.
    Pending.erase(0, sent);
    return Pending.empty();
}

size_t TSocketLink::Write(const char* bytes, size_t size) {
    if (!FlushPending())
        return 0;
    return SendRaw(bytes, size);
}

// Adds the bytes in the kernel's send queue, unacknowledged ones included, to those still in
// Pending. A closed link gives 0, as Close empties Pending.
int32_t TSocketLink::BytesUnsent() {
    int queued = 0;
    if (Fd < 0 || ioctl(Fd, SIOCOUTQ, &queued) != 0)
        queued = 0;
    return queued + static_cast<int32_t>(Pending.size());
}

bool TSocketLink::ModemLines(uint32_t& lines) {
    lines = 0;
    return false;
}

bool TSocketLink::SetModemLines(uint32_t lines, bool raised) {
    (void)lines;
    (void)raised;
    Keep(ENOTTY, "A raw TCP port has no modem lines");
    return false;
}

bool TSocketLink::SetBreak(bool on) {
    (void)on;
    Keep(EOPNOTSUPP, "A raw TCP port cannot send a break");
    return false;
}

// Setting Fd to -1 makes a second call do nothing; closing the old number again could hit a
// descriptor opened since.
void TSocketLink::CloseSocket() {
    if (Fd >= 0)
        ::close(Fd);
    Fd = -1;
}

// Leaves Typed and the last error alone, so both can still be asked for after a failure.
void TSocketLink::Close() {
    CloseSocket();
    Lookup.reset();
    Pending.clear();
    Stage = TStage::Closed;
}
