// Opening and closing the device.
#include "BlockSerial.h"

#include "PortName.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The default terminal attributes echo every received byte back to the
// device until the line is configured; that would send bytes the user never
// typed. Best effort: a non-tty simply refuses.
void SwitchEchoOff(int fd) {
    termios attributes{};
    if (tcgetattr(fd, &attributes) != 0)
        return;
    attributes.c_lflag &=
        ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT | ECHOKE);
    tcsetattr(fd, TCSANOW, &attributes);
}

} // namespace

TBlockSerial::~TBlockSerial() {
    try {
        ClosePort();
    } catch (...) {
        // A destructor must not throw; a raising flush or status hook is dropped.
    }
    if (Handle != -1) {
        close(Handle);
        Handle = -1;
    }
}

void TBlockSerial::ParsePortNumber(const std::string& Name) {
    m_PortNumber = PortNumberOfName(Name);
}

void TBlockSerial::Connect(const std::string& Name) {
    if (m_InstanceActive) {
        RaiseError(SerialCode::InstanceInUse);
        return;
    }
    LineBuffer.clear();
    m_Device = Name;
    ParsePortNumber(Name);
    errno = 0;
    if (m_PortNumber != -1)
        m_Device = "/dev/ttyS" + std::to_string(m_PortNumber);

    // O_NOCTTY: a session leader would otherwise take the device as its
    // controlling tty and be killed by SIGHUP on unplug. O_NONBLOCK: the open
    // must not wait for a carrier, and it stays so that no read or write ever
    // sleeps in the kernel: every wait happens in poll, with its bound, where
    // a hang-up or a signal cannot leave it stuck (another reader may take
    // the bytes FIONREAD just counted; a device may stop taking data).
    Handle = open(m_Device.c_str(), O_RDWR | O_DSYNC | O_NOCTTY | O_NONBLOCK, 0666);
    CheckResult(Handle == -1 ? -1 : 0);
    if (m_LastError == 0 && LinuxLock && flock(Handle, LOCK_EX | LOCK_NB) != 0 &&
        errno == EWOULDBLOCK) {
        close(Handle);
        Handle = -1;
        RaiseError(SerialCode::PortOwned);
        return;
    }
    CheckException();
    if (m_LastError != 0)
        return;

    // After the lock: another owner's attributes must stay untouched.
    SwitchEchoOff(Handle);
    SetError(SerialCode::Ok);
    if (!TestControlLines()) {
        SetError(SerialCode::NoDeviceAnswer);
        close(Handle);
        Handle = -1;
        m_PortNumber = -1;
    } else {
        m_InstanceActive = true;
        SetRTS(true);
        SetDTR(true);
        PurgeBuffers();
    }
    CheckException();
    DoStatus(HR_Connect, m_Device);
}

void TBlockSerial::ClosePort() {
    if (Handle != -1) {
        PurgeBuffers();
        SetRTS(false);
        SetDTR(false);
        // Not retried on EINTR: Linux releases the descriptor even then, and
        // a retry could close a descriptor another thread just opened.
        close(Handle);
    }
    // The flock goes with the descriptor.
    m_InstanceActive = false;
    Handle = -1;
    m_PortNumber = -1;
    SetError(SerialCode::Ok);
    DoStatus(HR_SerialClose, m_Device);
}
