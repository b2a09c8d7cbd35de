#pragma once
// Which other process has a device open: the name the user knows it by.

#include <sys/types.h>

#include <optional>
#include <string>

struct TPortHolder {
    pid_t Pid;
    std::string Name; // as /proc/PID/comm gives it
};

// A process other than this one with a descriptor on the same device as
// `devicePath` (links followed), the lowest process id first. None where
// the device cannot be read or the holder's descriptors cannot be seen, as
// for another user's processes.
std::optional<TPortHolder> FindPortHolder(const std::string& devicePath,
                                          const std::string& procRoot = "/proc");
