/*
 * Both writers return the count taken and turn certain errors into a lasting IsGone, after which
 * they write nothing more.
 */
#include "TransferLine.h"

#include "ConnectProblem.h"
#include "PortLink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

size_t TFdTransferLine::Write(const char* bytes, size_t size) {
    if (IsGone || size == 0)
        return 0;
    const int flags = fcntl(Fd, F_GETFL);
    if (flags < 0) {
        IsGone = MeansDeviceGone(errno) || errno == EBADF;
        return 0;
    }
    if (!(flags & O_NONBLOCK))
        fcntl(Fd, F_SETFL, flags | O_NONBLOCK);
    ssize_t written;
    do
        written = write(Fd, bytes, size);
    while (written < 0 && errno == EINTR);
    // Saved before the flags are restored, because that fcntl may overwrite errno.
    const int error = errno;
    if (!(flags & O_NONBLOCK))
        fcntl(Fd, F_SETFL, flags);
    if (written >= 0)
        return static_cast<size_t>(written);
    // EAGAIN only means a full queue, so the line stays usable and the caller can offer the same
    // bytes again.
    if (error != EAGAIN)
        IsGone = MeansDeviceGone(error) || error == EBADF || error == EPIPE;
    return 0;
}

size_t TLinkTransferLine::Write(const char* bytes, size_t size) {
    if (IsGone || size == 0)
        return 0;
    const size_t written = Link.Write(bytes, size);
    if (Link.LastError() != 0)
        IsGone = MeansDeviceGone(Link.LastError()) || Link.LastError() == EPIPE;
    return written;
}

int TLinkTransferLine::Descriptor() const {
    return Link.Descriptor();
}
