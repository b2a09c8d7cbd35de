#include "SerialClock.h"

#include <time.h>

#include <cerrno>

uint32_t TSystemClock::Tick() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    const uint32_t seconds =
        static_cast<uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
    // A leap second (tm_sec 60) must not push the tick past the day.
    const uint32_t tick = seconds * 1000u + static_cast<uint32_t>(now.tv_nsec / 1000000);
    return tick < kTicksPerDay ? tick : kTicksPerDay - 1;
}

void TSystemClock::Sleep(uint32_t Ms) {
    // A zero sleep asks for nothing: nanosleep(0) would still wait out the
    // timer slack (about 50 us), and even a yield costs a context switch on
    // every read of a streaming device, a sixth of the drain rate measured.
    if (Ms == 0)
        return;
    timespec left{static_cast<time_t>(Ms / 1000), static_cast<long>(Ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

TSystemClock& TSystemClock::Instance() {
    static TSystemClock clock;
    return clock;
}
