#pragma once
// The simulated device's UART at a speed of its own: what it sends reaches
// the monitor as a receiver at the monitor's speed samples it, and what the
// monitor sends reaches the device the same way. The monitor's line is read
// from the pty (the master sees the slave's attributes).

#include <string>
#include <string_view>

class TFakeWire {
  public:
    // 0: a device whose data ignores the line's speed.
    explicit TFakeWire(int speed) : Speed(speed) {}

    std::string ToMonitor(int masterFd, std::string_view bytes) const;
    std::string FromMonitor(int masterFd, std::string_view bytes) const;

  private:
    int Speed;
};
