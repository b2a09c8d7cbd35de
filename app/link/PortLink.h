#pragma once
// One open way to a device: a local tty today, a serial port or a raw socket
// across the network tomorrow. The connection holds one of these and never
// asks which kind it is.
//
// Nothing here waits longer than the bound its caller gives, and most calls
// do not wait at all: the caller watches Descriptor() for readability (and,
// while opening or while output is pending, for writability) in its event
// loop and calls back when the descriptor is ready.
//
// Every call that can fail leaves a result code in LastError(): 0 for
// success, else an errno or one of the serial class's own codes
// (SerialCode, 9991 to 10003), with its text in LastErrorText(). A call that
// succeeds sets 0. ClassifySerialError (SerialFault.h) tells what a code
// means to the user, e.g. that the device is gone.

#include "LineSettings.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

enum class TOpenResult {
    Open,       // usable now
    InProgress, // watch Descriptor() (writable or readable), then call FinishOpen
    Failed,     // LastError says why; the link is closed
};

class TPortLink {
  public:
    virtual ~TPortLink() = default;

    // Starts opening `address`: a device path for a tty; what a network kind
    // takes is that kind's. A tty opens at once or fails; a network kind
    // may answer InProgress while its name is looked up or its connect
    // completes. The line's settings are not touched: call Configure next.
    virtual TOpenResult Open(const std::string& address) = 0;
    // After InProgress, once Descriptor() was ready or a short while passed
    // (a name lookup may have no descriptor yet): Open, InProgress again, or
    // Failed. Does not wait.
    virtual TOpenResult FinishOpen() = 0;
    virtual bool IsOpen() const = 0;
    // What was opened, for the status line.
    virtual const std::string& Address() const = 0;

    // The descriptor to watch; -1 when there is none (closed, or a lookup
    // in progress). It may appear or change while the open is InProgress;
    // from the answer Open until Close it stays the same.
    virtual int Descriptor() const = 0;

    // Applies speed and frame and reads back what the line really runs at.
    // Returns that, or nothing when the request failed (LastError the
    // errno; the line is as it was). A driver that silently keeps another
    // speed returns success with the speed it keeps: the caller compares.
    // May be called any number of times on an open link; never reopens.
    virtual std::optional<TLineSettings> Configure(const TLineSettings& wanted) = 0;
    // What the line runs at now, or nothing (LastError) when it cannot be read.
    virtual std::optional<TLineSettings> ReadLine() = 0;
    // True once after the settings in force changed by themselves, as a
    // port server's answers arrive with the input; ReadLine then tells them.
    virtual bool TakeLineChange() { return false; }

    // The bytes that are there now (a kind may cap one read, say at 64 KiB);
    // never waits. Empty with LastError 0 when nothing is there. When the
    // device is gone (an unplugged adapter, a closed socket) empty with a
    // code that ClassifySerialError calls DeviceGone, also where the gone
    // device only shows as a hang-up.
    virtual std::string Read() = 0;
    // As Read, into a buffer of the link's own that the answer views: valid
    // until the next call. A kind that overrides it reads without an
    // allocation, as a reader called for every small packet should.
    virtual std::string_view ReadChunk() {
        Chunk = Read();
        return Chunk;
    }
    // True when input (or a hang-up) is there within `milliseconds`
    // (0 only looks). For a mid-stream wait on the device alone; keep it
    // short on the window's thread.
    virtual bool WaitReadable(int32_t milliseconds) = 0;

    // Writes what the device takes now, up to `size` bytes; never waits.
    // Returns the count, which may be short or 0 when its queue is full
    // (LastError 0: watch for writability and write the rest later). On a
    // failure returns what went before it, with the errno (EIO once a tty
    // hung up).
    virtual size_t Write(const char* bytes, size_t size) = 0;
    // Bytes written but not yet on the line (0 when unknown or failed):
    // closing may drop them, so a careful close waits for 0 first.
    virtual int32_t BytesUnsent() = 0;

    // The modem lines in the Modem* bits (BlockSerial.h); false where the
    // link has none (a pty, a raw socket) or they cannot be read. Does not
    // touch LastError.
    virtual bool ModemLines(uint32_t& lines) = 0;
    // Raises or lowers ModemDTR and/or ModemRTS; true when taken, else
    // LastError (ENOTTY where the link has no such lines, EIO once hung up).
    virtual bool SetModemLines(uint32_t lines, bool raised) = 0;
    // Starts (true) or ends (false) a break on the line; the caller times
    // it. True when taken, else LastError. A link that cannot signal a
    // break and says so returns false.
    virtual bool SetBreak(bool on) = 0;

    // Closes; safe at any time and more than once. Unsent bytes may be lost.
    virtual void Close() = 0;

    virtual int32_t LastError() const = 0;
    virtual std::string LastErrorText() const = 0;

  private:
    std::string Chunk;
};

// Makes an unopened link for an address; the connection opens it.
using TPortLinkFactory = std::function<std::unique_ptr<TPortLink>(const std::string& address)>;
