#pragma once
// Debian's ser2net serving a pseudo-terminal on a free loopback port, run
// in the foreground for one test: the test plays the device on the pty's
// master and the code under test connects to Url().

#include "PtyPair.h"
#include "ScratchDir.h"

#include <sys/types.h>

#include <cstdint>
#include <string>

class Ser2netServer {
  public:
    // Telnet: a plain Telnet port, which refuses the com-port option.
    enum class TMode { Rfc2217, RawTcp, Telnet };

    // Starts it and waits (bounded) until it listens; Ok() says whether it did.
    explicit Ser2netServer(TMode mode);
    ~Ser2netServer();
    Ser2netServer(const Ser2netServer&) = delete;
    Ser2netServer& operator=(const Ser2netServer&) = delete;

    bool Ok() const { return Pid > 0; }
    uint16_t Port() const { return TcpPort; }
    std::string Url() const;
    PtyPair& Device() { return Pty; }
    // What it said, for a failed test's message.
    std::string Log() const;

    // Ends it (SIGTERM, then waits for it), and starts it again on the
    // same port and device.
    void Stop();
    bool Start();

  private:
    TMode Mode;
    PtyPair Pty;
    ScratchDir Dir;
    uint16_t TcpPort = 0;
    pid_t Pid = -1;
};

// A loopback TCP port nobody listens on right now.
uint16_t FreeLoopbackPort();
// Whether something listens on 127.0.0.1:port (read from /proc/net/tcp,
// so that looking does not connect).
bool ListensOnLoopback(uint16_t port);
