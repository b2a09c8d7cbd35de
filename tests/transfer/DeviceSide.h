#pragma once
// The device's end of a transfer test: the real lrzsz program on the pty
// master, and the monitor's end read the way the connection reads it.

#include "ChildProgram.h"
#include "FileTransfer.h"
#include "PtyPair.h"

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The device's program, relayed to the pty master through a socket as the
// monitor relays its own: on the pty itself lrzsz's terminal settings
// would take XON and XOFF out of the data, and its flush at exit would
// drop its last answer.
class DeviceProgram {
  public:
    DeviceProgram(const std::vector<std::string>& argv, int master, const std::string& folder);
    bool Started() const { return Running; }
    // Moves what is there between the program and the line; never waits.
    void Relay();
    // Its exit status once it ended within the bound (-1 for a signal).
    std::optional<int> WaitEnd(std::chrono::milliseconds bound = std::chrono::seconds(20));
    void Kill();
    const std::string& Errors() const { return ErrorText; }
    // When set, the line carries this many bytes a second each way, as a
    // real adapter's line does (11520 at 115200 bit/s 8N1).
    double BytesPerSecond = 0;

  private:
    // How many more bytes the line may carry now in one direction.
    size_t Allowance(size_t& carried) const;
    std::chrono::steady_clock::time_point Began = std::chrono::steady_clock::now();
    size_t CarriedOut = 0; // device to monitor
    size_t CarriedIn = 0;  // monitor to device
    TChildProgram Child;
    int Master;
    bool Running = false;
    std::string ErrorText;
    std::string ToLine;
};

// The monitor's end: the pty slave in raw mode, or a descriptor it is given.
class MonitorLine {
  public:
    explicit MonitorLine(const PtyPair& pty);
    explicit MonitorLine(int fd) : Descriptor(fd), Owned(false) {}
    // Relayed at every turn of Drive.
    DeviceProgram* Device = nullptr;
    ~MonitorLine();
    int Fd() const { return Descriptor; }
    // Runs the transfer to its end, handing it what is read from the line as
    // the connection does, and calling `each` after every step. False when
    // it did not end within the bound.
    bool Drive(TFileTransfer& transfer, std::chrono::milliseconds bound,
               const std::function<void()>& each = {});
    std::string Console; // bytes read that the transfer did not take

  private:
    int Descriptor = -1;
    bool Owned = true;
};

// The pty slave in raw mode, blocking, for a program playing the device
// on a terminal as it would on a board's serial console. -1 on failure.
int OpenRawSlave(const PtyPair& pty);

// `size` bytes holding every byte value in turn.
std::string EveryByteValue(size_t size);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
