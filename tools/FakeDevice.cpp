// A simulated serial device on a pseudo-terminal, for trying the monitor
// without hardware: it sends numbered lines (or binary bursts, a steady
// stream, a flood), answers every line it receives, and can be unplugged
// and plugged in again on a schedule; at a speed of its own it garbles what
// crosses a line set to another. Options: see FakeDeviceOptions.cpp.

#include "FakeDeviceOptions.h"
#include "FakePty.h"
#include "FakeTraffic.h"
#include "FakeWire.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

volatile sig_atomic_t Stop = 0;

// The stop signals stay blocked except inside the one wait, so none can
// arrive between a check of Stop and the wait, and every one ends the wait.
sigset_t BlockStopSignals() {
    sigset_t stopSignals, waitMask;
    sigemptyset(&stopSignals);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&stopSignals, sig);
        struct sigaction action {};
        action.sa_handler = [](int) { Stop = 1; };
        sigaction(sig, &action, nullptr);
    }
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    // Whoever started us may have blocked them too; the wait must not.
    for (const int sig : {SIGINT, SIGTERM, SIGHUP})
        sigdelset(&waitMask, sig);
    return waitMask;
}

void Say(const char* text, const TFakePty& pty) {
    if (!pty.Plugged())
        std::printf("%s\n", text);
    else if (pty.LinkPath().empty())
        std::printf("%s %s\n", text, pty.SlavePath().c_str());
    else
        std::printf("%s %s, linked as %s\n", text, pty.SlavePath().c_str(), pty.LinkPath().c_str());
    std::fflush(stdout);
}

int MsUntil(Clock::time_point when, Clock::time_point now) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
    return static_cast<int>(std::max<decltype(left)>(left, 0));
}

int EarliestMs(int a, int b) {
    return a < 0 ? b : b < 0 ? a : std::min(a, b);
}

// Reads what the monitor sent and writes what is pending and allowed:
// `output` as the device says it, `onWire` as the monitor's side receives it.
void Serve(TFakePty& pty, TFakeTraffic& traffic, const TFakeWire& wire, std::string& output,
           std::string& onWire, short events) {
    if (events & (POLLIN | POLLHUP | POLLERR)) {
        char buffer[4096];
        const ssize_t n = read(pty.MasterFd(), buffer, sizeof buffer);
        if (n > 0) {
            const std::string in =
                wire.FromMonitor(pty.MasterFd(), std::string_view(buffer, static_cast<size_t>(n)));
            traffic.Answer(in.data(), in.size(), output);
        }
    }
    if (events & POLLOUT) {
        // Sampled at the speed the monitor's line has when the bytes go out.
        if (onWire.empty()) {
            const size_t allowed = std::min(output.size(), traffic.Allowance(Clock::now()));
            onWire = wire.ToMonitor(pty.MasterFd(), std::string_view(output).substr(0, allowed));
            output.erase(0, allowed);
            traffic.Sent(allowed);
        }
        const ssize_t n = write(pty.MasterFd(), onWire.data(), onWire.size());
        if (n > 0)
            onWire.erase(0, static_cast<size_t>(n));
    }
}

} // namespace

int main(int argc, char** argv) {
    TFakeDeviceOptions options;
    std::string error;
    if (!ParseFakeDeviceOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "%s\n%s", error.c_str(), FakeDeviceUsage);
        return 2;
    }
    const sigset_t waitMask = BlockStopSignals();
    const auto unplugAfter = std::chrono::duration<double>(options.UnplugAfterS);
    const auto replugAfter = std::chrono::duration<double>(options.ReplugAfterS);

    TFakePty pty(options.Link);
    TFakeTraffic traffic(options);
    const TFakeWire wire(options.Speed);
    if (!pty.Plug(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    Say("device ready at", pty);
    std::string output;
    std::string onWire;
    auto phaseStart = Clock::now();
    traffic.Restart(phaseStart);

    while (!Stop) {
        const auto now = Clock::now();
        int timeoutMs = -1;
        if (pty.Plugged() && options.UnplugAfterS > 0) {
            const auto at = phaseStart + std::chrono::duration_cast<Clock::duration>(unplugAfter);
            if (now >= at) {
                pty.Unplug();
                output.clear();
                onWire.clear();
                Say("device unplugged", pty);
                phaseStart = now;
                continue;
            }
            timeoutMs = MsUntil(at, now);
        } else if (!pty.Plugged() && options.ReplugAfterS > 0) {
            const auto at = phaseStart + std::chrono::duration_cast<Clock::duration>(replugAfter);
            if (now >= at) {
                if (!pty.Plug(error)) {
                    std::fprintf(stderr, "%s\n", error.c_str());
                    return 1;
                }
                Say("device ready at", pty);
                phaseStart = now;
                traffic.Restart(now);
                continue;
            }
            timeoutMs = MsUntil(at, now);
        }

        pollfd p{pty.MasterFd(), 0, 0};
        if (pty.Plugged()) {
            traffic.Produce(now, output);
            p.events = POLLIN;
            if (!onWire.empty() || (!output.empty() && traffic.Allowance(now) > 0))
                p.events |= POLLOUT;
            else
                timeoutMs = EarliestMs(timeoutMs, traffic.MsUntilDue(now, output.size()));
        }
        timespec wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
        const int ready =
            ppoll(&p, pty.Plugged() ? 1 : 0, timeoutMs < 0 ? nullptr : &wait, &waitMask);
        if (ready > 0)
            Serve(pty, traffic, wire, output, onWire, p.revents);
    }
    pty.Unplug();
    return 0;
}
