#pragma once
// A pseudo-terminal pair standing in for a serial device: the code under test
// opens SlavePath(), the test plays the device on the master side.

#include <chrono>
#include <string>

class PtyPair {
  public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool Ok() const { return Master >= 0; }
    const std::string& SlavePath() const { return Path; }
    int MasterFd() const { return Master; }

    // Writes everything, non-blocking with poll, so a test never hangs on a
    // reader that went away. Returns false if the deadline passed first.
    bool Write(const std::string& bytes,
               std::chrono::milliseconds deadline = std::chrono::milliseconds(5000));

    // Collects what the monitor side writes until `count` bytes arrived or
    // the deadline passed.
    std::string ReadExactly(size_t count,
                            std::chrono::milliseconds deadline = std::chrono::milliseconds(3000));

    // Collects until nothing more arrives for `quiet`.
    std::string ReadUntilQuiet(std::chrono::milliseconds quiet = std::chrono::milliseconds(100));

    // Does the master see the slave closed (POLLHUP) within the deadline?
    bool SeesHangUp(std::chrono::milliseconds deadline = std::chrono::milliseconds(3000));

    // An unplugged adapter: the slave side hangs up.
    void CloseMaster();

  private:
    int Master = -1;
    int KeepSlave = -1; // keeps the pty alive until the code under test opens it
    std::string Path;
};
