// How fast a file goes out by each protocol on a line carrying 11520 bytes a
// second each way (115200 bit/s 8N1, paced by the device's side of a pty),
// as a fraction of that speed and against a raw send of the same file over
// the same line in the same run. lrzsz plays the device.
//
//   bench_transfer_rate [KiB]

#include "DeviceSide.h"
#include "FileTransfer.h"
#include "PtyPair.h"
#include "ScratchDir.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

constexpr double LineBytesPerSecond = 11520;

// Seconds until the device holds all of the file, or a negative number.
double TimeToSend(TTransferProtocol protocol, const std::vector<std::string>& receiver,
                  const std::string& landed, size_t size) {
    PtyPair pty;
    ScratchDir monitor;
    ScratchDir device;
    const std::string file = monitor.Path() + "image.bin";
    WriteFile(file, EveryByteValue(size));
    MonitorLine line(pty);
    TFdTransferLine lineEnd(line.Fd());
    DeviceProgram program(receiver, pty.MasterFd(), device.Path());
    program.BytesPerSecond = LineBytesPerSecond;
    line.Device = &program;
    const auto began = std::chrono::steady_clock::now();
    TFileTransfer transfer({protocol, TTransferDirection::Send, file}, lineEnd);
    if (!transfer.Start() || !line.Drive(transfer, std::chrono::minutes(5)) ||
        !transfer.Succeeded()) {
        std::fprintf(stderr, "%s: %s\n", ProtocolName(protocol).c_str(),
                     transfer.EndLine().c_str());
        return -1;
    }
    // A raw send ends when the line took the last byte; the device has it a
    // queue later.
    const std::string target = device.Path() + landed;
    struct stat info {};
    while (stat(target.c_str(), &info) != 0 || static_cast<size_t>(info.st_size) < size) {
        program.Relay();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (std::chrono::steady_clock::now() - began > std::chrono::minutes(5))
            return -1;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

} // namespace

int main(int argc, char** argv) {
    const size_t size = (argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64) * 1024;
    const double raw = TimeToSend(TTransferProtocol::Raw, {"dd", "of=image.bin", "status=none"},
                                  "image.bin", size);
    std::printf("%zu bytes on a line of %.0f bytes/s\n", size, LineBytesPerSecond);
    std::printf("%-7s %8s %10s %9s %8s\n", "", "seconds", "bytes/s", "of line", "of raw");
    const auto row = [&](const char* name, double seconds) {
        if (seconds <= 0) {
            std::printf("%-7s failed\n", name);
            return;
        }
        const double rate = static_cast<double>(size) / seconds;
        std::printf("%-7s %8.2f %10.0f %8.1f%% %7.1f%%\n", name, seconds, rate,
                    100 * rate / LineBytesPerSecond, 100 * raw / seconds);
    };
    row("raw", raw);
    row("XMODEM",
        TimeToSend(TTransferProtocol::Xmodem, {"rx", "-c", "image.bin"}, "image.bin", size));
    row("YMODEM", TimeToSend(TTransferProtocol::Ymodem, {"rb"}, "image.bin", size));
    row("ZMODEM", TimeToSend(TTransferProtocol::Zmodem, {"rz"}, "image.bin", size));
    return raw > 0 ? 0 : 1;
}
