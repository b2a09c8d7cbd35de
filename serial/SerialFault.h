#pragma once
// What a result code means to the user of a port, decided in one place: the
// connect reasons, the read step, the send path and the line controls all
// ask here instead of comparing errno values of their own.

#include <cstdint>

enum class TSerialFault {
    None,         // 0: it worked
    Timeout,      // the bound ran out (9997, ETIMEDOUT)
    DeviceGone,   // unplugged, hung up, not there, connection lost
    NoPermission, // EACCES, EPERM: udev may not have set the group yet
    Busy,         // another program holds it (EBUSY, the lock 9991, EAGAIN)
    NoModemLines, // ENOTTY: the device has no such control (a pty)
    Refused,      // the device or driver would not take the setting or request
    Other,
};

// The fault a result code (an errno or one of SerialCode) stands for.
TSerialFault ClassifySerialError(int32_t code);

// "device gone", "no permission", ...: for tests and diagnostics.
const char* SerialFaultName(TSerialFault fault);
