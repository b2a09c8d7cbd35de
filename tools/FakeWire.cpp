#include "FakeWire.h"

#include "KernelTermios2.h"
#include "UartResample.h"

#include <termios.h>

std::string TFakeWire::ToMonitor(int masterFd, std::string_view bytes) const {
    TKernelLineAttributes line;
    if (Speed == 0 || KernelGetAttributes2(masterFd, line) == -1)
        return std::string(bytes);
    // The monitor's own line decides what a damaged byte becomes.
    const bool checking = (line.Iflag & INPCK) != 0;
    const bool ignoring = (line.Iflag & IGNPAR) != 0;
    // An input speed of 0 means "as the output".
    const unsigned reading = line.Ispeed != 0 ? line.Ispeed : line.Ospeed;
    if (reading == static_cast<unsigned>(Speed))
        return std::string(bytes);
    return DeliverSampled(ResampleUart(bytes, Speed, reading), checking, ignoring);
}

std::string TFakeWire::FromMonitor(int masterFd, std::string_view bytes) const {
    TKernelLineAttributes line;
    if (Speed == 0 || KernelGetAttributes2(masterFd, line) == -1 ||
        line.Ospeed == static_cast<unsigned>(Speed))
        return std::string(bytes);
    // The device's firmware takes damaged bytes as they come.
    return DeliverSampled(ResampleUart(bytes, line.Ospeed, Speed), false, false);
}
