#include "ReceiveLog.h"

#include "ErrorText.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::string LogProblemText(int error) {
    // The port's texts: never null, and the same whatever the locale.
    return SerialErrorText(error) + " (" + std::to_string(error) + ")";
}

TReceiveLog::~TReceiveLog() {
    Stop();
}

bool TReceiveLog::Start(const std::string& path, bool replace) {
    Stop();
    Why.clear();
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | (replace ? O_TRUNC : O_APPEND);
    Fd = open(path.c_str(), flags, 0666);
    if (Fd < 0) {
        Fail(errno);
        return false;
    }
    FilePath = path;
    Gathered.reserve(ChunkBytes);
    return true;
}

void TReceiveLog::Stop() {
    if (Fd < 0)
        return;
    WriteOut();
    if (Fd >= 0) {
        close(Fd);
        Fd = -1;
    }
    Gathered.clear();
}

bool TReceiveLog::Add(std::string_view bytes) {
    if (Fd < 0)
        return false;
    Gathered.append(bytes);
    return Gathered.size() < ChunkBytes || WriteOut();
}

bool TReceiveLog::Flush() {
    return Fd >= 0 && WriteOut();
}

bool TReceiveLog::WriteOut() {
    size_t done = 0;
    while (done < Gathered.size()) {
        const ssize_t n = write(Fd, Gathered.data() + done, Gathered.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            Fail(n < 0 ? errno : EIO);
            return false;
        }
    }
    Gathered.clear();
    return true;
}

void TReceiveLog::Fail(int error) {
    Why = LogProblemText(error);
    if (Fd >= 0)
        close(Fd);
    Fd = -1;
    Gathered.clear();
}
