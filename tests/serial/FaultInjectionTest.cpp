// The transfers under faults a real line meets: signals that cut system
// calls short, a device that stops reading, an unplug in the middle of a
// call, and another program reading the same port.
#include "SerialTestSupport.h"
#include "SignalStorm.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Bytes that show loss, reordering or duplication: a 251-byte cycle.
std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

constexpr size_t kMiB = 1024 * 1024;
// More than a pty holds (14-18 KB) while nobody reads it.
constexpr size_t kOverPty = 64 * 1024;
// Long enough that a wait cut short by a signal shows.
constexpr auto kLate = 300ms;
constexpr auto kUnplugAt = 200ms;

// What the fake device does while the call runs.
enum class Device {
    Quiet,        // sends nothing, reads nothing
    SendsLate,    // one byte kLate into the call
    SendsTwice,   // 100 bytes at once, 100 more kLate later
    ReadsAll,     // reads everything the port sends
    StopsReading, // never reads during the call
    UnplugsLater, // closes the master kUnplugAt into the call
    Unplugged,    // master closed before the call
};

// Runs the call and returns its count: bytes, or 1/0 for a wait's answer.
// Bytes it read go to `received`.
using Call = std::function<int64_t(TBlockSerial& port, std::string& received)>;

Call Send(size_t size, int32_t sendTimeout) {
    return [=](TBlockSerial& port, std::string&) {
        port.SendTimeout = sendTimeout;
        const std::string bytes = Pattern(size);
        return int64_t{port.SendBuffer(bytes.data(), static_cast<int32_t>(size))};
    };
}

// SendString returns nothing: its count is the one it reports.
Call SendLine(size_t size) {
    return [=](TBlockSerial& port, std::string&) {
        int64_t count = -1;
        port.OnStatus = [&count](TBlockSerial*, THookSerialReason reason, const std::string& v) {
            if (reason == HR_WriteCount)
                count = std::stoll(v);
        };
        port.SendString(Pattern(size));
        port.OnStatus = nullptr;
        return count;
    };
}

Call Readable(int32_t timeout) {
    return [=](TBlockSerial& port, std::string&) {
        return int64_t{port.WaitReadable(timeout) ? 1 : 0};
    };
}

Call Packet(int32_t timeout) {
    return [=](TBlockSerial& port, std::string& received) {
        received = port.ReceivePacket(timeout);
        return static_cast<int64_t>(received.size());
    };
}

Call Collect(int32_t length, int32_t timeout, bool wholeCall) {
    return [=](TBlockSerial& port, std::string& received) {
        port.InterPacketTimeout = !wholeCall;
        std::string buffer(static_cast<size_t>(length), '\0');
        const int32_t got = port.ReceiveBufferTimeout(buffer.data(), length, timeout);
        received = buffer.substr(0, static_cast<size_t>(std::max(got, 0)));
        return int64_t{got};
    };
}

Call Read(int32_t length) {
    return [=](TBlockSerial& port, std::string& received) {
        std::string buffer(static_cast<size_t>(length), '\0');
        const int32_t got = port.ReceiveBuffer(buffer.data(), length);
        received = buffer.substr(0, static_cast<size_t>(std::max(got, 0)));
        return int64_t{got};
    };
}

constexpr int64_t kPart = -2; // some but not all of the offered bytes

struct FaultRow {
    const char* Name;
    bool Storm;
    Device Script;
    Call Run;
    int64_t Offered; // bytes a send offers
    int64_t Count;   // expected count, or kPart
    int32_t Error;   // expected LastError
    bool WaitsForDevice;
    // The call's own time: can only fail by a wait ending early, never by load.
    milliseconds NotBefore;
    // Generous: catches a hang, not slowness.
    milliseconds Within;
};

void PrintTo(const FaultRow& row, std::ostream* os) {
    *os << row.Name;
}

class FaultInjection : public testing::TestWithParam<FaultRow> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(Pty.Ok());
        ConnectRaw(Port, Pty);
        ASSERT_EQ(Port.LastError(), 0) << Port.LastErrorDesc();
    }

    // Plays the device on its own thread; Acted turns true just before the
    // late write or the unplug.
    std::thread StartDevice(Device script, int64_t offered) {
        switch (script) {
        case Device::SendsLate:
            DeviceSent = "Z";
            return std::thread([this] {
                std::this_thread::sleep_for(kLate);
                Acted = true;
                Pty.Write(DeviceSent);
            });
        case Device::SendsTwice:
            DeviceSent = Pattern(200);
            return std::thread([this] {
                Pty.Write(DeviceSent.substr(0, 100));
                std::this_thread::sleep_for(kLate);
                Acted = true;
                Pty.Write(DeviceSent.substr(100));
            });
        case Device::ReadsAll:
            return std::thread([this, offered] {
                DeviceGot = Pty.ReadExactly(static_cast<size_t>(offered), 30s);
            });
        case Device::UnplugsLater:
            return std::thread([this] {
                std::this_thread::sleep_for(kUnplugAt);
                Acted = true;
                Pty.CloseMaster();
            });
        case Device::Unplugged:
            Pty.CloseMaster();
            return {};
        case Device::StopsReading:
            // A writer stuck in the kernel would hang the test: after a
            // while the device reads after all, and the time shows the fault.
            return std::thread([this, offered] {
                const auto start = SteadyClock::now();
                while (!CallDone && SteadyClock::now() - start < 10s)
                    std::this_thread::sleep_for(10ms);
                if (!CallDone)
                    DeviceGot = Pty.ReadExactly(static_cast<size_t>(offered), 5s);
            });
        case Device::Quiet:
            return {};
        }
        return {};
    }

    PtyPair Pty;
    TBlockSerial Port;
    std::atomic<bool> Acted{false};
    std::atomic<bool> CallDone{false};
    std::string DeviceSent;
    std::string DeviceGot;
};

TEST_P(FaultInjection, CallKeepsItsWord) {
    const FaultRow& row = GetParam();
    std::thread device = StartDevice(row.Script, row.Offered);
    std::string received;
    int64_t count = 0;
    bool actedFirst = false;
    int signals = 0;
    SteadyClock::duration elapsed{};
    {
        std::optional<SignalStorm> storm;
        if (row.Storm)
            storm.emplace();
        const auto start = SteadyClock::now();
        count = row.Run(Port, received);
        elapsed = SteadyClock::now() - start;
        actedFirst = Acted;
        CallDone = true;
        signals = SignalStorm::Count();
    }
    if (device.joinable())
        device.join();
    if (row.Script == Device::StopsReading)
        DeviceGot += Pty.ReadUntilQuiet(300ms);

    EXPECT_EQ(Port.LastError(), row.Error) << Port.LastErrorDesc();
    if (row.Count == kPart) {
        EXPECT_GE(count, 0);
        EXPECT_LT(count, row.Offered);
    } else {
        EXPECT_EQ(count, row.Count);
    }
    if (row.WaitsForDevice) {
        EXPECT_TRUE(actedFirst) << "returned before the device sent or went away";
    }
    EXPECT_GE(elapsed, row.NotBefore) << "the wait ended before its time";
    EXPECT_LT(elapsed, row.Within);
    if (row.Storm && (row.WaitsForDevice || row.NotBefore > 0ms)) {
        EXPECT_GT(signals, 10) << "the storm never hit the call";
    }

    EXPECT_EQ(received, DeviceSent.substr(0, received.size())) << "bytes changed on the way";
    if (row.Script == Device::ReadsAll || row.Script == Device::StopsReading) {
        // The count is exactly what arrived, and it arrived intact.
        ASSERT_GE(count, 0);
        EXPECT_EQ(DeviceGot.size(), static_cast<size_t>(count));
        EXPECT_TRUE(DeviceGot == Pattern(static_cast<size_t>(count))) << "bytes changed on the way";
    }
}

constexpr bool kStorm = true;
constexpr bool kCalm = false;
constexpr bool kWaits = true;
constexpr bool kNoWait = false;

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultInjection,
    testing::Values(
        // Sending: every byte or an honest count and code.
        FaultRow{"SendStringUnderStorm", kStorm, Device::ReadsAll, SendLine(kMiB), kMiB, kMiB, 0,
                 kNoWait, 0ms, 30s},
        FaultRow{"SendBoundEndsWhenDeviceStopsReading", kCalm, Device::StopsReading,
                 Send(kOverPty, 300), kOverPty, kPart, 9997, kNoWait, 300ms, 3300ms},
        FaultRow{"SendBoundUnderStorm", kStorm, Device::StopsReading, Send(kOverPty, 300), kOverPty,
                 kPart, 9997, kNoWait, 300ms, 3300ms},
        FaultRow{"SendZeroBoundTakesWhatFits", kStorm, Device::StopsReading, Send(kOverPty, 0),
                 kOverPty, kPart, 9997, kNoWait, 0ms, 3s},
        FaultRow{"SendUnplugMidWrite", kStorm, Device::UnplugsLater, Send(kMiB, -1), kMiB, kPart, 5,
                 kWaits, 0ms, 3s},
        FaultRow{"SendAfterUnplug", kStorm, Device::Unplugged, Send(4, -1), 4, 0, 5, kNoWait, 0ms,
                 3s},
        // Waiting for input.
        FaultRow{"WaitReadableLateByte", kStorm, Device::SendsLate, Readable(5000), 0, 1, 0, kWaits,
                 0ms, 3s},
        FaultRow{"WaitReadableTimesOut", kStorm, Device::Quiet, Readable(300), 0, 0, 0, kNoWait,
                 300ms, 3300ms},
        FaultRow{"WaitReadableUnplugMidWait", kStorm, Device::UnplugsLater, Readable(-1), 0, 1, 0,
                 kWaits, 0ms, 3s},
        // Packets.
        FaultRow{"PacketLateByte", kStorm, Device::SendsLate, Packet(5000), 0, 1, 0, kWaits, 0ms,
                 3s},
        FaultRow{"PacketNoLimitLateByte", kStorm, Device::SendsLate, Packet(-1), 0, 1, 0, kWaits,
                 0ms, 3s},
        FaultRow{"PacketTimesOut", kStorm, Device::Quiet, Packet(300), 0, 0, 9997, kNoWait, 300ms,
                 3300ms},
        FaultRow{"PacketUnplugMidWait", kStorm, Device::UnplugsLater, Packet(5000), 0, 0, 5, kWaits,
                 0ms, 3s},
        FaultRow{"PacketNoLimitUnplugMidWait", kStorm, Device::UnplugsLater, Packet(-1), 0, 0, 5,
                 kWaits, 0ms, 3s},
        FaultRow{"PacketNoWaitAfterUnplug", kCalm, Device::Unplugged, Packet(0), 0, 0, 5, kNoWait,
                 0ms, 3s},
        FaultRow{"PacketAfterUnplug", kCalm, Device::Unplugged, Packet(5000), 0, 0, 5, kNoWait, 0ms,
                 3s},
        FaultRow{"PacketNoLimitAfterUnplug", kCalm, Device::Unplugged, Packet(-1), 0, 0, 5, kNoWait,
                 0ms, 3s},
        // Collecting a length.
        FaultRow{"CollectTwoBursts", kStorm, Device::SendsTwice, Collect(200, 5000, false), 0, 200,
                 0, kWaits, 0ms, 3s},
        FaultRow{"CollectWholeCallNoLimit", kStorm, Device::SendsTwice, Collect(200, -1, true), 0,
                 200, 0, kWaits, 0ms, 3s},
        FaultRow{"CollectTimesOut", kStorm, Device::Quiet, Collect(10, 300, true), 0, 0, 9997,
                 kNoWait, 300ms, 3300ms},
        FaultRow{"CollectUnplugMidWait", kStorm, Device::UnplugsLater, Collect(10, 5000, false), 0,
                 0, 5, kWaits, 0ms, 3s},
        FaultRow{"CollectNoLimitAfterUnplug", kCalm, Device::Unplugged, Collect(10, -1, true), 0, 0,
                 5, kNoWait, 0ms, 3s},
        // A reader waiting without limit.
        FaultRow{"ReadLateByte", kStorm, Device::SendsLate, Read(10), 0, 1, 0, kWaits, 0ms, 3s},
        FaultRow{"ReaderBlockedWhenUnplugged", kStorm, Device::UnplugsLater, Read(10), 0, -1, 5,
                 kWaits, 0ms, 3s}),
    [](const auto& info) { return std::string(info.param.Name); });

// Another program on the same port (a modem manager probing a new ttyACM)
// reads the bytes between ReceivePacket's count and its read.
class StolenBytesPort : public TBlockSerial {
  public:
    int Thief = -1;
    bool StealNext = false;
    std::string Stolen;
    int32_t BytesWaiting() override {
        const int32_t count = TBlockSerial::BytesWaiting();
        if (StealNext && count > 0) {
            StealNext = false;
            char buffer[256];
            ssize_t got;
            while ((got = read(Thief, buffer, sizeof buffer)) > 0)
                Stolen.append(buffer, static_cast<size_t>(got));
        }
        return count;
    }
};

struct StealRow {
    const char* Name;
    int32_t Timeout;
    bool SendsLate; // the device sends "Z" kLate after the theft
    const char* Expected;
    int32_t Error;
};

void PrintTo(const StealRow& row, std::ostream* os) {
    *os << row.Name;
}

class StolenBytes : public testing::TestWithParam<StealRow> {};

TEST_P(StolenBytes, ReceivePacketDoesNotBlock) {
    const StealRow& row = GetParam();
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    StolenBytesPort port;
    ConnectRaw(port, pty);
    ASSERT_EQ(port.LastError(), 0);
    port.Thief = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(port.Thief, 0);

    ASSERT_TRUE(pty.Write("abc"));
    ASSERT_TRUE(InputArrives(port));
    ASSERT_TRUE(CountReaches(port, 3));
    port.StealNext = true;

    // A read that blocks would wait for ever; this byte ends it, and shows.
    std::atomic<bool> finished{false};
    std::thread device([&] {
        const auto start = SteadyClock::now();
        if (row.SendsLate) {
            std::this_thread::sleep_for(kLate);
            pty.Write("Z");
        }
        while (!finished && SteadyClock::now() - start < 5s)
            std::this_thread::sleep_for(10ms);
        if (!finished)
            pty.Write("W");
    });
    const auto start = SteadyClock::now();
    const std::string got = port.ReceivePacket(row.Timeout);
    const auto elapsed = SteadyClock::now() - start;
    finished = true;
    device.join();
    close(port.Thief);

    EXPECT_EQ(port.Stolen, "abc") << "the theft did not happen";
    EXPECT_EQ(got, row.Expected);
    EXPECT_EQ(port.LastError(), row.Error);
    EXPECT_LT(elapsed, 3s);
}

INSTANTIATE_TEST_SUITE_P(Readers, StolenBytes,
                         testing::Values(StealRow{"NoWaitGivesNothing", 0, false, "", 9997},
                                         StealRow{"WaitGoesOnForNextByte", 3000, true, "Z", 0},
                                         StealRow{"NoLimitGoesOnForNextByte", -1, true, "Z", 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
