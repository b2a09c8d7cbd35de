#pragma once
// A local serial device (a tty) as a link, over TBlockSerial. Opens with the
// lock that keeps a second program away, non-blocking, and does not become
// the controlling tty.

#include "PortLink.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TBlockSerial;

class TTtyLink : public TPortLink {
  public:
    // `serial` is unopened; tests hand in one that fails on purpose.
    explicit TTtyLink(std::unique_ptr<TBlockSerial> serial);
    ~TTtyLink() override;

    TOpenResult Open(const std::string& address) override;
    TOpenResult FinishOpen() override;
    bool IsOpen() const override;
    const std::string& Address() const override { return Path; }
    int Descriptor() const override;
    std::optional<TLineSettings> Configure(const TLineSettings& wanted) override;
    std::optional<TLineSettings> ReadLine() override;
    std::string Read() override;
    std::string_view ReadChunk() override;
    bool WaitReadable(int32_t milliseconds) override;
    size_t Write(const char* bytes, size_t size) override;
    int32_t BytesUnsent() override;
    bool ModemLines(uint32_t& lines) override;
    bool SetModemLines(uint32_t lines, bool raised) override;
    bool SetBreak(bool on) override;
    void Close() override;
    int32_t LastError() const override;
    std::string LastErrorText() const override;

    // The serial object underneath, for tests that look at the termios.
    TBlockSerial& Serial() { return *Port; }

  private:
    // Keeps the serial object's outcome as this link's.
    void Keep(int32_t code, std::string text);
    void KeepPortError();

    std::unique_ptr<TBlockSerial> Port;
    std::string Path;
    std::vector<char> Buffer; // what ReadChunk views
    int32_t Error = 0;
    std::string ErrorText;
};

// TTtyLink over a fresh TBlockSerial.
std::unique_ptr<TPortLink> MakeTtyLink(const std::string& address);
