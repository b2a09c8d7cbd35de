// A simulated serial device on a pseudo-terminal, for trying the monitor
// without hardware: it sends a numbered line at a fixed interval and
// answers every line it receives.
//
// Usage: vimbra-fake-device [--link PATH] [--interval MS] [--binary]
//   --link PATH    also expose the device under PATH (e.g. /dev/ttyUSB9, as root)
//   --interval MS  time between numbered lines, 0 for none (default 1000)
//   --binary       send every byte value instead of text lines

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

volatile sig_atomic_t Stop = 0;

void Send(int master, const std::string& bytes) {
    // Non-blocking writes with a bounded wait: a monitor that stopped
    // reading must not hang the device.
    size_t done = 0;
    while (done < bytes.size() && !Stop) {
        const ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        pollfd p{master, POLLOUT, 0};
        if (poll(&p, 1, 1000) <= 0)
            return;
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string link;
    int intervalMs = 1000;
    bool binary = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--link" && i + 1 < argc)
            link = argv[++i];
        else if (arg == "--interval" && i + 1 < argc)
            intervalMs = std::atoi(argv[++i]);
        else if (arg == "--binary")
            binary = true;
        else {
            std::fprintf(stderr, "usage: %s [--link PATH] [--interval MS] [--binary]\n", argv[0]);
            return 2;
        }
    }

    int master = -1, slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    // Raw on our side too, so what the monitor sends arrives unchanged.
    termios t{};
    tcgetattr(master, &t);
    cfmakeraw(&t);
    tcsetattr(master, TCSANOW, &t);

    signal(SIGINT, [](int) { Stop = 1; });
    signal(SIGTERM, [](int) { Stop = 1; });
    if (!link.empty() && symlink(name, link.c_str()) != 0) {
        std::perror(("cannot create " + link).c_str());
        return 1;
    }
    std::printf("device ready at %s%s%s\n", name, link.empty() ? "" : ", linked as ", link.c_str());
    std::fflush(stdout);

    std::string received;
    unsigned counter = 0;
    while (!Stop) {
        pollfd p{master, POLLIN, 0};
        const int ready = poll(&p, 1, intervalMs > 0 ? intervalMs : 1000);
        if (ready > 0 && (p.revents & POLLIN)) {
            char buffer[4096];
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0)
                received.append(buffer, static_cast<size_t>(n));
            for (size_t end; (end = received.find("\r\n")) != std::string::npos;) {
                Send(master, "you sent: " + received.substr(0, end) + "\r\n");
                received.erase(0, end + 2);
            }
        } else if (ready == 0 && intervalMs > 0) {
            if (binary) {
                std::string bytes(256, '\0');
                for (int b = 0; b < 256; ++b)
                    bytes[static_cast<size_t>(b)] = static_cast<char>(b);
                Send(master, bytes);
            } else {
                Send(master, "tick " + std::to_string(++counter) + "\r\n");
            }
        }
    }
    if (!link.empty())
        unlink(link.c_str());
    close(slave);
    close(master);
    return 0;
}
