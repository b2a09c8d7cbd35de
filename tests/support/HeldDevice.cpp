/*
 * Forks a child that opens and locks a path, reports the outcome through one pipe and then stays
 * alive on another. The parent waits for that report, so the lock is in place once the constructor
 * returns with Holding set. The destructor closes its pipe end, which ends the child, and reaps
 * it.
 */
#include "HeldDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

HeldDevice::HeldDevice(const std::string& path, const std::string& name) {
    int ready[2], release[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        return;
    if (pipe2(release, O_CLOEXEC) != 0) {
        close(ready[0]);
        close(ready[1]);
        return;
    }
    Child = fork();
    if (Child == 0) {
        // Only async-signal-safe calls: the parent may run other threads.
        close(ready[0]);
        // The child must drop its copy of the write end, or its read below would never see end of
        // file when the parent closes Release.
        close(release[1]);
        const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        char ok = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                          prctl(PR_SET_NAME, name.c_str(), 0, 0, 0) == 0
                      ? '1'
                      : '0';
        (void)!write(ready[1], &ok, 1);
        char byte;
        while (read(release[0], &byte, 1) > 0) {
        }
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    Release = release[1];
    if (Child > 0) {
        pollfd wait{ready[0], POLLIN, 0};
        char ok = '0';
        if (poll(&wait, 1, 5000) == 1 && read(ready[0], &ok, 1) == 1)
            Holding = ok == '1';
    }
    close(ready[0]);
}

HeldDevice::~HeldDevice() {
    if (Release >= 0)
        close(Release);
    if (Child > 0) {
        int status = 0;
        if (waitpid(Child, &status, 0) != Child)
            kill(Child, SIGKILL);
    }
}
