#pragma once
// Another program holding a device: a child process that opens the path,
// takes the exclusive lock a monitor takes, and names itself `name`.

#include <sys/types.h>

#include <string>

class HeldDevice {
  public:
    HeldDevice(const std::string& path, const std::string& name);
    ~HeldDevice();
    HeldDevice(const HeldDevice&) = delete;
    HeldDevice& operator=(const HeldDevice&) = delete;

    // The child holds the device, locked, under its name.
    bool Ok() const { return Holding; }
    pid_t Pid() const { return Child; }

  private:
    pid_t Child = -1;
    int Release = -1; // closing it lets the child go
    bool Holding = false;
};
