/*
 * Translates line speeds to kernel speed codes and back by scanning one shared table, so both
 * directions agree; a value without a row gives nullopt.
 */
#include "SpeedTable.h"

// Codes run from 0x0 to 0xF, then continue at 0x1001 with the kSpeedCodeOther bit set. 0x1000
// alone has no row, so CodeToSpeed(0x1000) gives nullopt.
const TSpeedCode SpeedTable[kSpeedTableRows] = {
    {0, 0x0},          {50, 0x1},         {75, 0x2},         {110, 0x3},        {134, 0x4},
    {150, 0x5},        {200, 0x6},        {300, 0x7},        {600, 0x8},        {1200, 0x9},
    {1800, 0xA},       {2400, 0xB},       {4800, 0xC},       {9600, 0xD},       {19200, 0xE},
    {38400, 0xF},      {57600, 0x1001},   {115200, 0x1002},  {230400, 0x1003},  {460800, 0x1004},
    {500000, 0x1005},  {576000, 0x1006},  {921600, 0x1007},  {1000000, 0x1008}, {1152000, 0x1009},
    {1500000, 0x100A}, {2000000, 0x100B}, {2500000, 0x100C}, {3000000, 0x100D}, {3500000, 0x100E},
    {4000000, 0x100F},
};

std::optional<uint32_t> SpeedToCode(uint32_t Speed) {
    for (const auto& row : SpeedTable)
        if (row.Speed == Speed)
            return row.Code;
    return std::nullopt;
}

std::optional<uint32_t> CodeToSpeed(uint32_t Code) {
    for (const auto& row : SpeedTable)
        if (row.Code == Code)
            return row.Speed;
    return std::nullopt;
}
