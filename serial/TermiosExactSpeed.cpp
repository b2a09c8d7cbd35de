/*
 * Carries line speeds as plain numbers between termios and the kernel's termios2 form.
 */
#include "TermiosExactSpeed.h"

#include "KernelTermios2.h"

#include <algorithm>
#include <cstring>

int ReadExactSpeed(int Fd, termios& Attributes) {
    TKernelLineAttributes kernel;
    const int result = KernelGetAttributes2(Fd, kernel);
    // On failure the caller's speeds stay as they were.
    if (result != -1) {
        Attributes.c_ispeed = kernel.Ispeed;
        Attributes.c_ospeed = kernel.Ospeed;
    }
    return result;
}

int ApplyWithExactSpeed(int Fd, const termios& Attributes) {
    TKernelLineAttributes kernel;
    kernel.Iflag = Attributes.c_iflag;
    kernel.Oflag = Attributes.c_oflag;
    // Copied unchanged: the kernel uses Ospeed as a number only when these flags already hold
    // BOTHER.
    kernel.Cflag = Attributes.c_cflag;
    kernel.Lflag = Attributes.c_lflag;
    kernel.Line = Attributes.c_line;
    // The two control character arrays may differ in length, so the shorter bounds the copy.
    std::memcpy(kernel.Cc, Attributes.c_cc, std::min(sizeof kernel.Cc, sizeof Attributes.c_cc));
    kernel.Ispeed = Attributes.c_ispeed;
    kernel.Ospeed = Attributes.c_ospeed;
    return KernelSetAttributes2(Fd, kernel);
}
