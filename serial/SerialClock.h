#pragma once
// The millisecond tick and the sleep used by the bandwidth limiter and the
// receive timeouts. Tests replace them so no test waits on the wall clock.

#include <cstdint>

inline constexpr uint32_t kTicksPerDay = 86400000;

class TSerialClock {
  public:
    virtual ~TSerialClock() = default;
    // Milliseconds since local midnight, 0 to kTicksPerDay - 1.
    virtual uint32_t Tick() = 0;
    virtual void Sleep(uint32_t Ms) = 0;
};

// Local wall clock and a real sleep.
class TSystemClock : public TSerialClock {
  public:
    uint32_t Tick() override;
    void Sleep(uint32_t Ms) override;
    static TSystemClock& Instance();
};
