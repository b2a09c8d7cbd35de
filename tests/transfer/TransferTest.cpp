// File transfers end to end on a pseudo-terminal: the monitor's end is the
// transfer under test on the slave, the device's end the real lrzsz
// program on the master.

#include "DeviceSide.h"
#include "FileTransfer.h"
#include "PtyPair.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

using namespace std::chrono_literals;

namespace {

// One protocol with the lrzsz command lines that play the device's part in each direction.
struct ProtocolRow {
    TTransferProtocol Protocol;
    std::vector<std::string> DeviceReceives; // the device's receiver, writing "got.bin"
    std::vector<std::string> DeviceSends;    // the device's sender, given the file after
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ProtocolRow. Without it a failing case would print the parameter as raw bytes.
void PrintTo(const ProtocolRow& row, std::ostream* os) {
    *os << ProtocolName(row.Protocol);
}

// XMODEM carries no file name, so rx is told what to write; rb and rz take the name from the
// sender.
const ProtocolRow Protocols[] = {
    {TTransferProtocol::Xmodem, {"rx", "-c", "got.bin"}, {"sx"}},
    {TTransferProtocol::Ymodem, {"rb", "-vv"}, {"sb", "-k"}},
    {TTransferProtocol::Zmodem, {"rz"}, {"sz"}},
};

// Joins the two ends over one pty: Line and LineEnd work on the slave, and programs started
// through OnDevice work on the master. A test starts the device program, builds a TFileTransfer on
// LineEnd and lets Line->Drive run both. Members are destroyed in reverse order, so LineEnd goes
// before the Line whose descriptor it was given.
class Transfer : public testing::TestWithParam<ProtocolRow> {
  protected:
    PtyPair Pty;
    ScratchDir Monitor; // the monitor's files
    ScratchDir Device;  // the device's files
    std::unique_ptr<MonitorLine> Line;
    std::unique_ptr<TFdTransferLine> LineEnd;

    void SetUp() override {
        ASSERT_TRUE(Pty.Ok() && Monitor.Ok() && Device.Ok());
        // Made here and not in a constructor because the ASSERT macros need a function returning
        // void.
        Line = std::make_unique<MonitorLine>(Pty);
        ASSERT_GE(Line->Fd(), 0);
        LineEnd = std::make_unique<TFdTransferLine>(Line->Fd());
    }
    // The device's program, relayed while the transfer runs.
    std::unique_ptr<DeviceProgram> OnDevice(const std::vector<std::string>& argv) {
        auto device = std::make_unique<DeviceProgram>(argv, Pty.MasterFd(), Device.Path());
        // Line keeps a plain pointer while the test owns the program, so the program must stay
        // alive for as long as Drive may run, or the pointer must be cleared first.
        Line->Device = device.get();
        return device;
    }
    std::string Name() const { return ProtocolName(GetParam().Protocol); }

    // The device's receiver started, and the file it gets.
    std::unique_ptr<DeviceProgram> DeviceReceiving() { return OnDevice(GetParam().DeviceReceives); }
    // The line still carries bytes both ways once a transfer ended.
    // What the device side reads, up to `count` bytes within a bound.
    std::string DeviceReads(size_t count, std::chrono::milliseconds bound = 3s) {
        std::string got;
        char buffer[4096];
        const auto deadline = std::chrono::steady_clock::now() + bound;
        // The body runs at least once, so a bound of 0 ms still takes what is there, after waiting
        // at most 20 ms for it.
        do {
            pollfd p{Pty.MasterFd(), POLLIN, 0};
            if (poll(&p, 1, 20) > 0) {
                // Reading no more than is still missing leaves later bytes on the line for the
                // next call.
                const ssize_t n =
                    read(Pty.MasterFd(), buffer, std::min(sizeof buffer, count - got.size()));
                if (n > 0)
                    got.append(buffer, static_cast<size_t>(n));
            }
        } while (got.size() < count && std::chrono::steady_clock::now() < deadline);
        return got;
    }
    // Checks that the line still carries bytes both ways after a transfer. The order matters: the
    // relay is detached first, as it would take bytes off the master, then both directions are
    // emptied, and only then are the probes sent.
    void ExpectLineUsable() {
        // What the transfer and the far end's own cancel left on the line.
        Line->Device = nullptr;
        Pty.ReadUntilQuiet(100ms);
        char drop[4096];
        // Ends when nothing is left, because the slave was opened non-blocking.
        while (read(Line->Fd(), drop, sizeof drop) > 0) {
        }
        ASSERT_EQ(write(Line->Fd(), "after\r\n", 7), 7);
        EXPECT_EQ(DeviceReads(7), "after\r\n");
        ASSERT_TRUE(Pty.Write("back"));
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        while (got.size() < 4 && std::chrono::steady_clock::now() < deadline) {
            const ssize_t n = read(Line->Fd(), drop, sizeof drop);
            if (n > 0)
                got.append(drop, static_cast<size_t>(n));
            else
                usleep(2000);
        }
        EXPECT_EQ(got, "back");
    }
};

TEST_P(Transfer, SendsEveryByteValueIntact) {
    // A multiple of 128: XMODEM pads the last block, and has no length.
    const std::string content = EveryByteValue(256 * 150);
    const std::string file = Monitor.Path() + "every-byte.bin";
    WriteFile(file, content);
    auto device = DeviceReceiving();
    ASSERT_TRUE(device->Started());

    TFileTransfer transfer({GetParam().Protocol, TTransferDirection::Send, file}, *LineEnd);
    ASSERT_TRUE(transfer.Start()) << transfer.Reason();
    uint64_t seenBefore = 0;
    bool moved = false;
    ASSERT_TRUE(Line->Drive(transfer, 30s, [&] {
        const TTransferProgress p = transfer.Progress();
        EXPECT_LE(p.Bytes, content.size());
        EXPECT_GE(p.Bytes, seenBefore) << "progress never goes back";
        // Set once a step shows a count strictly between none and all, which a progress that jumps
        // straight to the end would never do.
        moved |= p.Bytes > 0 && p.Bytes < content.size();
        seenBefore = p.Bytes;
    })) << device->Errors();
    EXPECT_TRUE(transfer.Succeeded()) << transfer.Reason();
    EXPECT_EQ(transfer.EndLine(), "--- sent every-byte.bin by " + Name() + ": 38,400 bytes ---");
    EXPECT_TRUE(moved) << "the progress showed no bytes between none and all";
    EXPECT_EQ(transfer.Progress().Bytes, content.size());
    // Drive returns when the monitor's side is done; the device's receiver may still have bytes to
    // exchange, and WaitEnd goes on relaying them.
    EXPECT_EQ(device->WaitEnd(), 0) << device->Errors();
    const std::string got =
        ReadFile(Device.Path() +
                 (GetParam().Protocol == TTransferProtocol::Xmodem ? "got.bin" : "every-byte.bin"));
    // Compared inside EXPECT_TRUE so that a mismatch prints the size and not 38,400 bytes of
    // binary.
    EXPECT_TRUE(got == content) << "got " << got.size() << " bytes";
    EXPECT_TRUE(Line->Console.empty()) << "protocol bytes reached the console";
}

TEST_P(Transfer, ReceivesEveryByteValueIntact) {
    const std::string content = EveryByteValue(256 * 150);
    WriteFile(Device.Path() + "from-device.bin", content);
    // ZMODEM and YMODEM never replace a file of the same name unasked.
    WriteFile(Monitor.Path() + "from-device.bin", "older");
    std::vector<std::string> asked;
    auto argv = GetParam().DeviceSends;
    argv.push_back("from-device.bin");
    auto devicePtr = OnDevice(argv);
    DeviceProgram& device = *devicePtr;
    ASSERT_TRUE(device.Started());

    const bool xmodem = GetParam().Protocol == TTransferProtocol::Xmodem;
    // An XMODEM receive is given the file to write, the other two a folder, as their names come
    // from the sender.
    const std::string target = xmodem ? Monitor.Path() + "chosen.bin" : Monitor.Path();
    TFileTransfer transfer({GetParam().Protocol, TTransferDirection::Receive, target}, *LineEnd);
    // Records each question, so the test can check that it is put once for the taken name and not
    // at all for XMODEM, whose chosen.bin is new.
    transfer.AskExisting = [&](const std::string& path) {
        asked.push_back(path);
        return TExistingFile::KeepBoth;
    };
    ASSERT_TRUE(transfer.Start()) << transfer.Reason();
    ASSERT_TRUE(Line->Drive(transfer, 30s)) << device.Errors();
    EXPECT_TRUE(transfer.Succeeded()) << transfer.Reason();
    EXPECT_EQ(device.WaitEnd(), 0) << device.Errors();
    const std::string landed = xmodem ? "chosen.bin" : "from-device.bin.1";
    EXPECT_EQ(transfer.EndLine(),
              "--- received " + landed + " by " + Name() + ": 38,400 bytes ---");
    EXPECT_TRUE(ReadFile(Monitor.Path() + landed) == content);
    EXPECT_EQ(ReadFile(Monitor.Path() + "from-device.bin"), "older");
    // Monitor.Path() already ends in a slash, so the path in the question has two.
    EXPECT_EQ(asked, xmodem ? std::vector<std::string>{}
                            : std::vector<std::string>{Monitor.Path() + "/from-device.bin"});
    // Its private folder is gone with the transfer.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Monitor.Path()))
        ++entries;
    // XMODEM leaves from-device.bin and chosen.bin, the others from-device.bin and
    // from-device.bin.1: two entries either way.
    EXPECT_EQ(entries, xmodem ? 2u : 2u);
}

TEST_P(Transfer, CancelledHalfwayEndsBothSidesAndLeavesTheLine) {
    // 4 MiB leaves plenty still to send when the cancel comes just past 64 KiB.
    const std::string content = EveryByteValue(4 * 1024 * 1024);
    const std::string file = Monitor.Path() + "big.bin";
    WriteFile(file, content);
    auto device = DeviceReceiving();
    TFileTransfer transfer({GetParam().Protocol, TTransferDirection::Send, file}, *LineEnd);
    ASSERT_TRUE(transfer.Start()) << transfer.Reason();
    bool cancelled = false;
    ASSERT_TRUE(Line->Drive(transfer, 30s, [&] {
        // The callback runs after every step, and steps go on after the cancel until the transfer
        // has ended, so the flag keeps it to one cancel.
        if (!cancelled && transfer.Progress().Bytes > 64 * 1024) {
            transfer.Cancel();
            cancelled = true;
        }
    }));
    // Without this, a transfer that ended before reaching 64 KiB would only show up as a puzzling
    // reason below.
    ASSERT_TRUE(cancelled) << transfer.EndLine();
    EXPECT_EQ(transfer.Reason(), "cancelled");
    EXPECT_EQ(transfer.EndLine(), "--- " + Name() + " send of big.bin failed: cancelled ---");
    const auto status = device->WaitEnd(15s);
    ASSERT_TRUE(status.has_value()) << "the device's receiver kept waiting";
    std::cerr << device->Errors();
    // A receiver that was cut off must not report success; being ended by a signal, given as -1,
    // passes too.
    EXPECT_NE(*status, 0);
    ExpectLineUsable();
}

// The protocol names become part of the test names, for which GoogleTest accepts only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lrzsz, Transfer, testing::ValuesIn(Protocols),
                         [](const auto& info) { return ProtocolName(info.param.Protocol); });

// Uses the same fixture for cases tied to one protocol. These are TEST_F tests without a
// parameter, so they must not call GetParam(), nor DeviceReceiving() or Name(), which use it.
class TransferEnds : public Transfer {};

TEST_F(TransferEnds, AReceiverThatNeverAnswersTimesOut) {
    const std::string file = Monitor.Path() + "firmware.bin";
    WriteFile(file, EveryByteValue(1000));
    TFileTransfer transfer({TTransferProtocol::Ymodem, TTransferDirection::Send, file}, *LineEnd);
    // Far below the 10 s given to Drive, so the transfer's own limit is what ends it.
    transfer.IdleLimit = 1s;
    ASSERT_TRUE(transfer.Start());
    ASSERT_TRUE(Line->Drive(transfer, 10s));
    EXPECT_EQ(
        transfer.EndLine(),
        "--- YMODEM send of firmware.bin failed: timeout: nothing from the device for 1 s ---");
    // The far end hears the cancel, in case it was only slow.
    const std::string heard = DeviceReads(ProtocolCancel().size());
    // A YMODEM sender waits for the receiver to speak first, so the cancel is the first thing on
    // the line.
    EXPECT_EQ(heard, ProtocolCancel());
}

TEST_F(TransferEnds, AnUnpluggedDeviceEndsItAsDisconnected) {
    const std::string file = Monitor.Path() + "big.bin";
    WriteFile(file, EveryByteValue(4 * 1024 * 1024));
    auto device = OnDevice({"rz"});
    TFileTransfer transfer({TTransferProtocol::Zmodem, TTransferDirection::Send, file}, *LineEnd);
    ASSERT_TRUE(transfer.Start());
    bool unplugged = false;
    ASSERT_TRUE(Line->Drive(transfer, 30s, [&] {
        if (!unplugged && transfer.Progress().Bytes > 64 * 1024) {
            // The relay is detached before the master closes; otherwise the next turn of Drive
            // would go on using a descriptor that is no longer open.
            Line->Device = nullptr;
            device->Kill();
            Pty.CloseMaster();
            unplugged = true;
        }
    }));
    ASSERT_TRUE(unplugged);
    EXPECT_EQ(transfer.EndLine(), "--- ZMODEM send of big.bin failed: Device disconnected ---");
}

TEST_F(TransferEnds, AMissingProgramNamesItsPackage) {
    const std::string file = Monitor.Path() + "a.bin";
    WriteFile(file, "a");
    // Copied into a string, since the setenv below may invalidate the pointer getenv returned.
    const std::string path = getenv("PATH");
    // The folder holds only a.bin, so the search for sx finds nothing.
    setenv("PATH", Monitor.Path().c_str(), 1);
    TFileTransfer transfer({TTransferProtocol::Xmodem, TTransferDirection::Send, file}, *LineEnd);
    const bool started = transfer.Start();
    // Restored before the checks, because later tests in this process look up the lrzsz programs
    // through PATH.
    setenv("PATH", path.c_str(), 1);
    EXPECT_FALSE(started);
    EXPECT_EQ(transfer.Reason(), "sx is missing: install the Debian package lrzsz");
    EXPECT_FALSE(transfer.Running());
}

// The device's own program gives up: its words say why.
TEST_F(TransferEnds, TheFarEndGivingUpIsSaid) {
    const std::string file = Monitor.Path() + "f.bin";
    WriteFile(file, EveryByteValue(300000));
    // The receiver cannot write where it was told to.
    auto device = OnDevice({"rx", "-c", "no-such-folder/f.bin"});
    TFileTransfer transfer({TTransferProtocol::Xmodem, TTransferDirection::Send, file}, *LineEnd);
    ASSERT_TRUE(transfer.Start());
    ASSERT_TRUE(Line->Drive(transfer, 30s));
    // rfind with position 0 tests for a prefix; the words in the parentheses are left open.
    EXPECT_EQ(transfer.Reason().rfind("the receiver gave up (", 0), 0u) << transfer.Reason();
}

TEST_F(TransferEnds, ARawSendGoesOutUnchangedAndLeavesReadsToTheConsole) {
    const std::string content = EveryByteValue(256 * 64);
    const std::string file = Monitor.Path() + "commands.txt";
    WriteFile(file, content);
    TFileTransfer transfer({TTransferProtocol::Raw, TTransferDirection::Send, file}, *LineEnd);
    ASSERT_TRUE(transfer.Start());
    EXPECT_FALSE(transfer.TakesLineInput());
    // Written before the first step, so it is waiting on the slave while the send runs and must
    // end up in Console.
    ASSERT_TRUE(Pty.Write("ok\r\n"));
    std::string got;
    // Reading the device's end after every step keeps the pty's queue from filling, which would
    // stall the send.
    ASSERT_TRUE(Line->Drive(transfer, 10s, [&] { got += DeviceReads(content.size(), 0ms); }));
    // The transfer can end while its last bytes are still queued in the pty, so the rest is
    // fetched here.
    got += DeviceReads(content.size() - got.size());
    EXPECT_TRUE(got == content);
    EXPECT_EQ(transfer.EndLine(), "--- sent commands.txt: 16,384 bytes ---");
    EXPECT_EQ(Line->Console, "ok\r\n");
}

TEST_F(TransferEnds, ARawSendTheDeviceStopsTakingTimesOut) {
    const std::string file = Monitor.Path() + "big.txt";
    WriteFile(file, EveryByteValue(1024 * 1024)); // far more than the pty queues
    TFileTransfer transfer({TTransferProtocol::Raw, TTransferDirection::Send, file}, *LineEnd);
    transfer.IdleLimit = 1s;
    ASSERT_TRUE(transfer.Start());
    // No one reads the master, so the queue fills, writes stop being accepted, and the 1 s idle
    // limit runs out.
    ASSERT_TRUE(Line->Drive(transfer, 10s));
    EXPECT_EQ(transfer.Reason(), "timeout: the device took nothing for 1 s");
}

} // namespace
