#pragma once
// The simulated device's pseudo-terminal: plugged in (a pty, raw and
// non-blocking, optionally linked under an adapter's name) or unplugged
// (no pty, no link).

#include <string>

class TFakePty {
  public:
    explicit TFakePty(std::string link);
    ~TFakePty();
    TFakePty(const TFakePty&) = delete;
    TFakePty& operator=(const TFakePty&) = delete;

    // False with a reason when the pty or its link cannot be made.
    bool Plug(std::string& error);
    // Closes both ends, as a pulled cable hangs up the port, and removes the link.
    void Unplug();

    bool Plugged() const { return Master >= 0; }
    int MasterFd() const { return Master; }
    const std::string& SlavePath() const { return Path; }
    const std::string& LinkPath() const { return Link; }

  private:
    bool MakeLink(std::string& error);

    std::string Link;
    std::string Path;
    int Master = -1;
    int KeepSlave = -1; // a pty nobody holds open reads as hung up
    bool Linked = false;
};
