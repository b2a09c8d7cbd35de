/*
 * Opens, writes and closes a file of the user's choice without letting a slow reader block the
 * thread. WriteUserFile takes what fits now and reports how far it got, and SaveUserFile repeats
 * it, polling for room between tries until a fixed deadline. Problems come back as text, made from
 * errno before another call can change it.
 */
#include "UserFile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

const char* const ReaderNotKeepingUp = "the reader is not keeping up";

std::string SystemErrorText(int error) {
    return std::string(strerrordesc_np(error)) + " (" + std::to_string(error) + ")";
}

int OpenUserFile(const std::string& path, bool replace, std::string& problem) {
    // Without O_NONBLOCK a FIFO's open waits for a reader, and its writes
    // for room; neither may hold the window. Regular files ignore the flag.
    const int flags =
        O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (replace ? O_TRUNC : O_APPEND);
    const int fd = open(path.c_str(), flags, 0666);
    if (fd >= 0)
        return fd;
    const int error = errno;
    struct stat status {};
    // ENXIO also comes from opening other kinds of file, such as a socket, so the FIFO text is
    // used only when stat confirms one.
    if (error == ENXIO && stat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode))
        problem = "nothing reads from the FIFO";
    else
        problem = SystemErrorText(error);
    return -1;
}

TWriteOutcome WriteUserFile(int fd, std::string_view bytes) {
    TWriteOutcome outcome;
    while (outcome.Written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + outcome.Written, bytes.size() - outcome.Written);
        if (n > 0) {
            outcome.Written += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A write of no bytes counts as EIO, so the loop cannot spin on it. EWOULDBLOCK is
            // folded into EAGAIN, the one value SaveUserFile compares with.
            outcome.Error = n < 0 ? (errno == EWOULDBLOCK ? EAGAIN : errno) : EIO;
            break;
        }
    }
    return outcome;
}

bool SaveUserFile(const std::string& path, std::string_view text, std::string& problem,
                  std::chrono::milliseconds patience) {
    const int fd = OpenUserFile(path, true, problem);
    if (fd < 0)
        return false;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point giveUp = Clock::now() + patience;
    bool saved = false;
    for (;;) {
        const TWriteOutcome outcome = WriteUserFile(fd, text);
        // Only the rest is offered on the next round: if 4096 of 10000 bytes were taken, 5904
        // remain.
        text.remove_prefix(outcome.Written);
        if (outcome.Error == 0) {
            saved = true;
            break;
        }
        if (outcome.Error != EAGAIN) {
            problem = SystemErrorText(outcome.Error);
            break;
        }
        // A reader that drains the pipe gets a little time to make room.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - Clock::now());
        pollfd room{fd, POLLOUT, 0};
        const int ready = left.count() > 0 ? poll(&room, 1, static_cast<int>(left.count())) : 0;
        // An interrupted poll starts over, but giveUp stays fixed, so signals do not lengthen the
        // wait.
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            problem = ReaderNotKeepingUp;
            break;
        }
    }
    // close() on a FIFO or a local file does not wait for the reader.
    if (close(fd) != 0 && saved) {
        // An error that shows only at close still makes the save fail; after an earlier failure
        // the first problem text is kept.
        problem = SystemErrorText(errno);
        saved = false;
    }
    return saved;
}
