#pragma once
// The device's end of a transfer test: the real lrzsz program on the pty
// master, and the monitor's end read the way the connection reads it.

#include "FileTransfer.h"
#include "PtyPair.h"

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A program with the pty master as its standard input and output.
class DeviceProgram {
  public:
    DeviceProgram(const std::vector<std::string>& argv, int master, const std::string& folder);
    ~DeviceProgram();
    bool Started() const { return Pid > 0; }
    // Its exit status once it ended within the bound (-1 for a signal).
    std::optional<int> WaitEnd(std::chrono::milliseconds bound = std::chrono::seconds(20));
    void Kill();
    std::string Errors() const; // what it wrote on stderr

  private:
    pid_t Pid = -1;
    int Master = -1;
    int MasterFlags = 0;
    std::string ErrorsPath;
};

// The monitor's end: the pty slave in raw mode, or a descriptor it is given.
class MonitorLine {
  public:
    explicit MonitorLine(const PtyPair& pty);
    explicit MonitorLine(int fd) : Descriptor(fd), Owned(false) {}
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
