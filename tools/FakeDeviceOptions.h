#pragma once
// What the simulated device is asked to do, from its command line.

#include <string>

struct TFakeDeviceOptions {
    std::string Link;        // also expose the device under this path; empty for none
    int IntervalMs = 1000;   // between numbered lines or bursts; 0 for none
    bool Binary = false;     // bursts of every byte value instead of text lines
    bool Waves = false;      // lines of named waveforms instead of numbered lines
    int BurstBytes = 256;    // bytes per binary burst
    int RateBytesPerS = 0;   // a steady stream at this rate; 0 for none
    bool Flood = false;      // a stream as fast as the pty takes
    double UnplugAfterS = 0; // 0: never unplugged
    double ReplugAfterS = 0; // 0: stays unplugged
    int Speed = 0;           // a UART at this speed, garbled at any other; 0 for any
};

extern const char* const FakeDeviceUsage;

// False with a reason for anything it does not understand.
bool ParseFakeDeviceOptions(int argc, const char* const* argv, TFakeDeviceOptions& options,
                            std::string& error);
