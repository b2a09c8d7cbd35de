/*
 * Asks the driver directly through the descriptor. SetInputParityCheck reads the whole attribute
 * record, changes one bit and writes the record back; its answer can be passed in again later to
 * restore the old state.
 */
#include "LineErrorCounts.h"

#include "KernelTermios2.h"

#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>

std::optional<TLineErrorCounts> ReadLineErrorCounts(int Fd) {
    serial_icounter_struct counts{};
    if (ioctl(Fd, TIOCGICOUNT, &counts) == -1)
        return std::nullopt;
    return TLineErrorCounts{
        static_cast<uint32_t>(counts.frame), static_cast<uint32_t>(counts.parity),
        static_cast<uint32_t>(counts.overrun), static_cast<uint32_t>(counts.brk)};
}

std::optional<bool> SetInputParityCheck(int Fd, bool On) {
    // termios2 carries a speed without a code (74880) through unchanged.
    TKernelLineAttributes line;
    if (KernelGetAttributes2(Fd, line) == -1)
        return std::nullopt;
    const bool was = (line.Iflag & INPCK) != 0;
    // Already as asked, so no set request goes to the device.
    if (was == On)
        return was;
    line.Iflag = On ? line.Iflag | INPCK : line.Iflag & ~static_cast<uint32_t>(INPCK);
    if (KernelSetAttributes2(Fd, line) == -1)
        return std::nullopt;
    return was;
}
