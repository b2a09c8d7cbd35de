/*
 * Opens a pseudo-terminal and drives its master end without blocking, using poll with a timeout
 * wherever it has to wait. A spare slave descriptor keeps the pair alive between openings by the
 * code under test. SeesHangUp gives that descriptor up for good, so from then on the pair hangs up
 * once the last other user closes the slave.
 */
#include "PtyPair.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

using Clock = std::chrono::steady_clock;

namespace {
// Clamped at 0 because poll takes a negative timeout as no limit; a deadline 20 ms in the past
// gives 0, which checks once and returns.
int RemainingMs(Clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}
} // namespace

PtyPair::PtyPair() {
    char name[256] = {};
    int slave = -1;
    if (openpty(&Master, &slave, name, nullptr, nullptr) != 0) {
        Master = -1;
        return;
    }
    Path = name;
    // Closing our slave end right away would hang up the pair until someone
    // reopens it; keep it until the destructor.
    KeepSlave = slave;
    fcntl(Master, F_SETFL, fcntl(Master, F_GETFL) | O_NONBLOCK);
}

PtyPair::~PtyPair() {
    CloseMaster();
    if (KeepSlave >= 0)
        close(KeepSlave);
}

void PtyPair::CloseMaster() {
    if (Master >= 0)
        close(Master);
    Master = -1;
}

bool PtyPair::Write(const std::string& bytes, std::chrono::milliseconds deadline) {
    const auto end = Clock::now() + deadline;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(Master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        // EAGAIN means the pty is full and EINTR that a signal came; both go on to wait for room,
        // while another error ends the call.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd p{Master, POLLOUT, 0};
        if (poll(&p, 1, RemainingMs(end)) <= 0)
            return false;
    }
    return true;
}

std::string PtyPair::ReadExactly(size_t count, std::chrono::milliseconds deadline) {
    const auto end = Clock::now() + deadline;
    std::string out;
    char buf[4096];
    while (out.size() < count) {
        pollfd p{Master, POLLIN, 0};
        // A hang-up with no data left sets POLLHUP without POLLIN, so the loop ends and the caller
        // gets what came so far, perhaps less than `count`.
        if (poll(&p, 1, RemainingMs(end)) <= 0 || !(p.revents & POLLIN))
            break;
        ssize_t n = read(Master, buf, std::min(sizeof buf, count - out.size()));
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

std::string PtyPair::ReadUntilQuiet(std::chrono::milliseconds quiet) {
    std::string out;
    char buf[4096];
    for (;;) {
        pollfd p{Master, POLLIN, 0};
        // The timeout starts anew after each chunk, so this ends only at a pause, a hang-up or an
        // error.
        if (poll(&p, 1, static_cast<int>(quiet.count())) <= 0 || !(p.revents & POLLIN))
            break;
        ssize_t n = read(Master, buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

bool PtyPair::SeesHangUp(std::chrono::milliseconds deadline) {
    // Our own slave descriptor would keep the pair open: drop it first.
    if (KeepSlave >= 0) {
        close(KeepSlave);
        KeepSlave = -1;
    }
    const auto end = Clock::now() + deadline;
    do {
        pollfd p{Master, POLLIN, 0};
        if (poll(&p, 1, std::min(RemainingMs(end), 50)) > 0 && (p.revents & POLLHUP))
            return true;
        // Drain so pending bytes do not mask the hang-up.
        char buf[4096];
        while (read(Master, buf, sizeof buf) > 0) {
        }
    } while (RemainingMs(end) > 0);
    return false;
}
