// Only kernel headers here: glibc's <termios.h> redefines struct termios.
#include "KernelTermios2.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstring>

// Each memcpy below takes its size from its destination, so both arrays must match or one copy
// would read past its source.
static_assert(sizeof(termios2{}.c_cc) == sizeof(TKernelLineAttributes{}.Cc));

int KernelGetAttributes2(int Fd, TKernelLineAttributes& Out) {
    termios2 t{};
    const int result = ioctl(Fd, TCGETS2, &t);
    // Out stays untouched on failure.
    if (result == -1)
        return result;
    Out.Iflag = t.c_iflag;
    Out.Oflag = t.c_oflag;
    Out.Cflag = t.c_cflag;
    Out.Lflag = t.c_lflag;
    Out.Line = t.c_line;
    std::memcpy(Out.Cc, t.c_cc, sizeof Out.Cc);
    Out.Ispeed = t.c_ispeed;
    Out.Ospeed = t.c_ospeed;
    return result;
}

// Replaces the whole attribute set, so start from a record filled by KernelGetAttributes2 and
// change only what is needed; fields left at their defaults are sent as 0.
int KernelSetAttributes2(int Fd, const TKernelLineAttributes& In) {
    termios2 t{};
    t.c_iflag = In.Iflag;
    t.c_oflag = In.Oflag;
    t.c_cflag = In.Cflag;
    t.c_lflag = In.Lflag;
    t.c_line = In.Line;
    std::memcpy(t.c_cc, In.Cc, sizeof t.c_cc);
    t.c_ispeed = In.Ispeed;
    t.c_ospeed = In.Ospeed;
    return ioctl(Fd, TCSETS2, &t);
}
