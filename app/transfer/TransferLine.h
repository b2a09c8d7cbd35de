#pragma once
// The open line as a transfer sees it: writes that never wait. The reads
// stay with the connection, which hands the transfer what it reads.

#include <cstddef>

class TPortLink;

class TTransferLine {
  public:
    virtual ~TTransferLine() = default;
    // Writes what the line takes now, up to `size`, without waiting: the
    // count taken, 0 when its queue is full.
    virtual size_t Write(const char* bytes, size_t size) = 0;
    // A write found the device gone (an unplugged adapter).
    virtual bool Gone() const = 0;
    // Watched for room to write; -1 when there is nothing to watch.
    virtual int Descriptor() const = 0;
};

// A line over an open descriptor (a tty the connection owns): each write
// is made non-blocking for its own length only, so the owner's reads and
// writes keep the mode they expect.
class TFdTransferLine : public TTransferLine {
  public:
    explicit TFdTransferLine(int fd) : Fd(fd) {}
    size_t Write(const char* bytes, size_t size) override;
    bool Gone() const override { return IsGone; }
    int Descriptor() const override { return Fd; }

  private:
    int Fd;
    bool IsGone = false;
};

// The connection's open link: its writes escape what the link's protocol
// needs (an RFC 2217 port doubles 0xFF), so a transfer never writes to the
// link's descriptor itself.
class TLinkTransferLine : public TTransferLine {
  public:
    explicit TLinkTransferLine(TPortLink& link) : Link(link) {}
    size_t Write(const char* bytes, size_t size) override;
    bool Gone() const override { return IsGone; }
    int Descriptor() const override;

  private:
    TPortLink& Link;
    bool IsGone = false;
};
