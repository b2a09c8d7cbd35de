// The bandwidth limiter: spaces transfers so they average a set byte rate.
#include "BlockSerial.h"

#include <algorithm>
#include <cmath>

void TBlockSerial::LimitBandwidth(int32_t Length, int32_t Limit, uint32_t& Next,
                                  uint32_t& Interval) {
    if (Limit <= 0)
        return;
    const uint32_t now = m_Clock->Tick();
    if (Next > now) {
        uint32_t wait = Next - now;
        if (wait > Interval) {
            // The tick went backwards (midnight, or the clock was set back):
            // read the schedule as if past midnight, never waiting longer
            // than the previous transfer asked for.
            const uint32_t nextAfterMidnight = Next >= kTicksPerDay ? Next - kTicksPerDay : Next;
            wait = nextAfterMidnight > now ? nextAfterMidnight - now : 0;
            wait = std::min(wait, Interval);
        }
        if (wait != 0) {
            DoStatus(HR_Wait, std::to_string(wait));
            m_Clock->Sleep(wait);
        }
    }
    const double ms = std::trunc(static_cast<double>(Length) / Limit * 1000.0);
    // Modulo 2^32 like the tick sum; a negative length gives no interval.
    Interval = ms > 0 ? static_cast<uint32_t>(static_cast<uint64_t>(ms)) : 0;
    Next = m_Clock->Tick() + Interval;
}
