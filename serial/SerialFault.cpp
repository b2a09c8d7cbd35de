#include "SerialFault.h"

#include "BlockSerial.h"

#include <cerrno>

TSerialFault ClassifySerialError(int32_t code) {
    switch (code) {
    case SerialCode::Ok:
        return TSerialFault::None;
    case SerialCode::Timeout:
    case ETIMEDOUT:
        return TSerialFault::Timeout;
    // A read or a request on an unplugged adapter fails with EIO, ENXIO or
    // ENODEV; a vanished node fails its open with ENOENT; a network link
    // that lost its peer fails with these socket codes.
    case EIO:
    case ENXIO:
    case ENODEV:
    case ENOENT:
    case EPIPE:
    case ECONNRESET:
    case ECONNABORTED:
    case ENOTCONN:
    case ESHUTDOWN:
    case ENETDOWN:
    case EHOSTUNREACH:
        return TSerialFault::DeviceGone;
    case EACCES:
    case EPERM:
        return TSerialFault::NoPermission;
    case EBUSY:
    case EAGAIN:
    case SerialCode::PortOwned:
    case SerialCode::InstanceInUse:
        return TSerialFault::Busy;
    case ENOTTY:
        return TSerialFault::NoModemLines;
    case EINVAL:
    case EOPNOTSUPP:
    case ECONNREFUSED:
    case SerialCode::WrongParameter:
        return TSerialFault::Refused;
    default:
        return TSerialFault::Other;
    }
}

const char* SerialFaultName(TSerialFault fault) {
    switch (fault) {
    case TSerialFault::None:
        return "none";
    case TSerialFault::Timeout:
        return "timeout";
    case TSerialFault::DeviceGone:
        return "device gone";
    case TSerialFault::NoPermission:
        return "no permission";
    case TSerialFault::Busy:
        return "busy";
    case TSerialFault::NoModemLines:
        return "no modem lines";
    case TSerialFault::Refused:
        return "refused";
    case TSerialFault::Other:
        break;
    }
    return "other";
}
