#pragma once
// Line speeds that have a kernel speed code (the B-constants of c_cflag).

#include <cstdint>
#include <optional>

struct TSpeedCode {
    uint32_t Speed;
    uint32_t Code;
};

inline constexpr int kSpeedTableRows = 31;
extern const TSpeedCode SpeedTable[kSpeedTableRows];

// The CBAUD bits of c_cflag, and the code that says "speed is in c_ospeed".
inline constexpr uint32_t kSpeedCodeMask = 0x100F;
inline constexpr uint32_t kSpeedCodeOther = 0x1000;

std::optional<uint32_t> SpeedToCode(uint32_t Speed);
std::optional<uint32_t> CodeToSpeed(uint32_t Code);
