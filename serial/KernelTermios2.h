#pragma once
// The kernel's termios2 requests (TCGETS2/TCSETS2), which carry an exact
// line speed. Their declarations clash with glibc's <termios.h>, so this
// header includes neither and uses its own record.

#include <cstdint>

struct TKernelLineAttributes {
    uint32_t Iflag = 0;
    uint32_t Oflag = 0;
    uint32_t Cflag = 0;
    uint32_t Lflag = 0;
    uint8_t Line = 0;
    uint8_t Cc[19] = {};
    uint32_t Ispeed = 0;
    uint32_t Ospeed = 0;
};

// Both return the ioctl's result; errno is set when it is -1.
int KernelGetAttributes2(int Fd, TKernelLineAttributes& Out);
int KernelSetAttributes2(int Fd, const TKernelLineAttributes& In);
