/*
 * Collects received bytes in Gathered and writes them to the file open in Fd, where a negative
 * value means no log runs. Add writes once a chunk is full, Flush at any fill; both go through
 * WriteOut, which keeps what the file did not take. Fail ends the log from inside and leaves the
 * reason in Why.
 */
#include "ReceiveLog.h"

#include "UserFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

TReceiveLog::~TReceiveLog() {
    Stop();
}

bool TReceiveLog::Start(const std::string& path, bool replace) {
    // Comes before Why is cleared, because the old log's last write can fail and set it.
    Stop();
    Why.clear();
    Fd = OpenUserFile(path, replace, Why);
    if (Fd < 0)
        return false;
    FilePath = path;
    Gathered.reserve(ChunkBytes);
    return true;
}

void TReceiveLog::Stop() {
    if (Fd < 0)
        return;
    WriteOut();
    // WriteOut may already have closed Fd through Fail.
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
    if (Fd < 0)
        return false;
    // Bytes written into a file without a name are lost to the user.
    struct stat status {};
    if (fstat(Fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 0) {
        Fail("the file was deleted");
        return false;
    }
    return WriteOut();
}

bool TReceiveLog::WriteOut() {
    const TWriteOutcome outcome = WriteUserFile(Fd, Gathered);
    // Written bytes leave first even on an error, so a partial write is not repeated and the
    // backlog test counts only what is left.
    Gathered.erase(0, outcome.Written);
    if (outcome.Error == EAGAIN && Gathered.size() > BacklogLimit) {
        Fail(ReaderNotKeepingUp);
        return false;
    }
    if (outcome.Error != 0 && outcome.Error != EAGAIN) {
        Fail(SystemErrorText(outcome.Error));
        return false;
    }
    return true;
}

void TReceiveLog::Fail(std::string why) {
    Why = std::move(why);
    if (Fd >= 0)
        close(Fd);
    Fd = -1;
    Gathered.clear();
}
