// Line settings: typed speeds, the speed list's order, and frames applied to
// a pty through TBlockSerial::Configure and read back with TCGETS2.

#include "BlockSerial.h"
#include "KernelTermios2.h"
#include "LineSettings.h"
#include "PtyPair.h"

#include <termios.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

namespace {

// Follows a line setting from typed text to the device: ParseSpeed gives a speed or a reason,
// FindSpeedPlace says where a speed belongs in a list ordered fastest first, and
// ConfigureArguments turns TLineSettings into what TBlockSerial::Configure takes. The frame tests
// configure the slave side of a pty and read the result through the master descriptor, which on
// Linux reaches the same line attributes. The random tests use fixed seeds, so a failing round
// comes back on the next run.
struct SpeedTextRow {
    const char* Name;
    // A std::string, so that the NulInside row can carry a NUL between its digits.
    std::string Text;
    std::optional<int32_t> Speed;
    std::string Reason;
};

void PrintTo(const SpeedTextRow& row, std::ostream* os) {
    *os << row.Name;
}

const std::string NotANumber = "Speed must be a whole number of bit/s";
// The limit is the largest int32_t. Text made only of digits gets this reason however long it is,
// so the 23-digit row is too fast rather than not a number.
const std::string TooFast = "Speed must be at most 2147483647 bit/s";

class TypedSpeeds : public testing::TestWithParam<SpeedTextRow> {};

TEST_P(TypedSpeeds, AreTakenOrRefusedWithAReason) {
    const SpeedTextRow& row = GetParam();
    const TSpeedEntry entry = ParseSpeed(row.Text);
    // Both fields are compared in every row: an accepted speed must come with an empty reason, and
    // a refused one with no speed at all.
    EXPECT_EQ(entry.Speed, row.Speed);
    EXPECT_EQ(entry.Reason, row.Reason);
}

INSTANTIATE_TEST_SUITE_P(
    Speed, TypedSpeeds,
    testing::Values(SpeedTextRow{"Listed", "921600", 921600, ""},
                    SpeedTextRow{"Unlisted", "250000", 250000, ""},
                    SpeedTextRow{"SpacesAround", "  31250 ", 31250, ""},
                    SpeedTextRow{"One", "1", 1, ""},
                    SpeedTextRow{"LeadingZeros", "0009600", 9600, ""},
                    SpeedTextRow{"Largest", "2147483647", 2147483647, ""},
                    SpeedTextRow{"OneTooMany", "2147483648", std::nullopt, TooFast},
                    SpeedTextRow{"HugeNumber", "99999999999999999999999", std::nullopt, TooFast},
                    SpeedTextRow{"Zero", "0", std::nullopt, "Speed must be above 0 bit/s"},
                    SpeedTextRow{"Empty", "", std::nullopt, "No speed given"},
                    SpeedTextRow{"Blank", "   ", std::nullopt, "No speed given"},
                    SpeedTextRow{"Negative", "-9600", std::nullopt, NotANumber},
                    SpeedTextRow{"Plus", "+9600", std::nullopt, NotANumber},
                    SpeedTextRow{"Fraction", "9600.5", std::nullopt, NotANumber},
                    SpeedTextRow{"Exponent", "1e6", std::nullopt, NotANumber},
                    SpeedTextRow{"Hex", "0x2580", std::nullopt, NotANumber},
                    SpeedTextRow{"SpaceInside", "96 00", std::nullopt, NotANumber},
                    SpeedTextRow{"Unit", "9600bps", std::nullopt, NotANumber},
                    SpeedTextRow{"Tab", "\t9600", std::nullopt, NotANumber},
                    SpeedTextRow{"NulInside",
                                 std::string("96\0"
                                             "00",
                                             5),
                                 std::nullopt, NotANumber},
                    SpeedTextRow{"OtherDigits", "\xd9\xa3\xd9\xa0\xd9\xa0", std::nullopt,
                                 NotANumber},
                    SpeedTextRow{"Words", "fast", std::nullopt, NotANumber}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(TypedSpeed, EveryPositiveInt32WrittenOutIsThatSpeed) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> any(1, std::numeric_limits<int32_t>::max());
    for (int i = 0; i < 20000; ++i) {
        // The first 31 values are the powers of two from 1 to 2^30. The remainder keeps the shift
        // below 31, as 1 << 31 does not fit a positive int32_t, so i = 31 gives 1 again; after
        // that the values are random.
        const int32_t speed = i < 32 ? (1 << (i % 31)) : any(random);
        ASSERT_EQ(ParseSpeed(std::to_string(speed)).Speed, speed);
    }
}

TEST(SpeedList, OfferedSpeedsAreTheWindowsTwelveAndTheFastOnesFastestFirst) {
    const std::vector<int32_t>& speeds = OfferedSpeeds();
    // Ascending when read backwards means descending when read forwards.
    EXPECT_TRUE(std::is_sorted(speeds.rbegin(), speeds.rend()));
    // In a sorted list equal speeds stand next to each other, so finding no equal neighbours rules
    // out all duplicates.
    EXPECT_EQ(std::adjacent_find(speeds.begin(), speeds.end()), speeds.end());
    for (int32_t speed : {115200, 57600,   38400,   28800,   19200,   14400,  9600,   4800,
                          2400,   1200,    600,     300,     230400,  460800, 500000, 576000,
                          921600, 1000000, 1500000, 2000000, 3000000, 4000000})
        EXPECT_TRUE(FindSpeedPlace(speeds, speed).Present) << speed;
    // The loop has found 22 different speeds, so with no duplicates this size leaves no room for
    // an unexpected one.
    EXPECT_EQ(speeds.size(), 22u);
}

// Inserting any speed at its place keeps any list sorted, fastest first,
// and holds the speed exactly once.
TEST(SpeedList, ATypedSpeedGoesToItsSortedPlace) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int32_t> any(1, 5000000);
    for (int round = 0; round < 2000; ++round) {
        // Even rounds start from the offered list and odd ones from an empty list; up to six
        // random speeds are then added. Round 7 therefore tests an insert into an empty list.
        std::vector<int32_t> list = round % 2 == 0 ? OfferedSpeeds() : std::vector<int32_t>{};
        for (int i = 0; i < round % 7; ++i)
            list.push_back(any(random));
        std::sort(list.rbegin(), list.rend());
        // std::unique drops only equal neighbours, so the sort has to come first.
        list.erase(std::unique(list.begin(), list.end()), list.end());
        // Every third round takes a speed already in the list, if there is one, because a random
        // pick from five million would hardly ever reach the Present branch.
        const int32_t speed = round % 3 == 0 && !list.empty()
                                  ? list[static_cast<size_t>(round) % list.size()]
                                  : any(random);
        const TSpeedPlace place = FindSpeedPlace(list, speed);
        // An index equal to the size is valid and means the end of the list; this check must pass
        // before the index is used for reading or inserting.
        ASSERT_LE(place.Index, list.size());
        if (place.Present) {
            ASSERT_EQ(list[place.Index], speed);
        } else {
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(place.Index), speed);
        }
        ASSERT_TRUE(std::is_sorted(list.rbegin(), list.rend()));
        ASSERT_EQ(std::count(list.begin(), list.end(), speed), 1);
        ASSERT_EQ(std::adjacent_find(list.begin(), list.end()), list.end());
    }
}

TEST(SpeedList, PlacesInTheWindowsList) {
    const std::vector<int32_t> window = {115200, 57600, 38400, 28800, 19200, 14400,
                                         9600,   4800,  2400,  1200,  600,   300};
    EXPECT_EQ(FindSpeedPlace(window, 921600).Index, 0u);
    // 31250 lies between 38400 at index 2 and 28800 at index 3, so it takes index 3 and pushes
    // 28800 down.
    EXPECT_EQ(FindSpeedPlace(window, 31250).Index, 3u);
    // Slower than all twelve entries, so its place is one past the last.
    EXPECT_EQ(FindSpeedPlace(window, 110).Index, 12u);
    EXPECT_TRUE(FindSpeedPlace(window, 9600).Present);
    EXPECT_EQ(FindSpeedPlace(window, 9600).Index, 6u);
    EXPECT_FALSE(FindSpeedPlace(window, 9601).Present);
}

// Mark and space parity need CMSPAR, which the serial class sets for them
// and clears for every other parity (a CMSPAR left on by an earlier program
// would turn even into space).
constexpr bool SerialClassHandlesMarkSpace = true;

// One setting and the flags it must produce. Size and ParityOn are checked in the port's own
// termios state, the later fields in what the pty reports.
struct FrameRow {
    const char* Name;
    TLineSettings Settings;
    // What the class sends: a pty forces CS8 and no parity on its side.
    tcflag_t Size;
    bool ParityOn;
    // What the device reads back.
    bool Odd;
    // CMSPAR turns odd parity into mark and even into space, so mark expects Odd as well and space
    // does not.
    bool MarkOrSpace;
    bool TwoStop;
    bool RtsCts;
    bool XonXoff;
};

void PrintTo(const FrameRow& row, std::ostream* os) {
    *os << row.Name;
}

class Frames : public testing::TestWithParam<FrameRow> {};

TEST_P(Frames, ReachTheDeviceThroughConfigure) {
    const FrameRow& row = GetParam();
    if (row.MarkOrSpace && !SerialClassHandlesMarkSpace)
        GTEST_SKIP() << "the serial class does not set mark or space parity (CMSPAR) yet";
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    TBlockSerial port;
    port.LinuxLock = false;
    port.Connect(pty.SlavePath());
    ASSERT_EQ(port.LastError(), 0);
    // Start from the opposite of every bit, so a bit left alone shows.
    termios start{};
    ASSERT_EQ(tcgetattr(pty.MasterFd(), &start), 0);
    // A row that expects a flag to be off starts with it on: Default8N1 begins with all six flags
    // set and passes only if Configure clears them. This comes after Connect, so nothing done
    // while connecting can undo it.
    start.c_cflag |= row.Odd ? 0 : PARODD;
    if (SerialClassHandlesMarkSpace)
        start.c_cflag |= row.MarkOrSpace ? 0 : CMSPAR;
    start.c_cflag |= row.TwoStop ? 0 : CSTOPB;
    start.c_cflag |= row.RtsCts ? 0 : CRTSCTS;
    // The | binds tighter than ?:, so both flow control bits are chosen together.
    start.c_iflag |= row.XonXoff ? 0 : IXON | IXOFF;
    ASSERT_EQ(tcsetattr(pty.MasterFd(), TCSANOW, &start), 0);

    const TConfigureArguments a = ConfigureArguments(row.Settings);
    port.Configure(a.Baud, a.Bits, a.Parity, a.Stop, a.Softflow, a.Hardflow);
    ASSERT_EQ(port.LastError(), 0) << port.LastErrorDesc();

    // CSIZE covers several bits that form one value, and CS5 is zero on Linux, so the masked field
    // is compared as a whole instead of testing for a bit.
    EXPECT_EQ(port.TermiosState().c_cflag & CSIZE, row.Size);
    EXPECT_EQ((port.TermiosState().c_cflag & PARENB) != 0, row.ParityOn);
    TKernelLineAttributes device;
    // The termios2 form carries speeds as plain numbers, which rates such as 31250 and 250000
    // need, having no B constant of their own.
    ASSERT_EQ(KernelGetAttributes2(pty.MasterFd(), device), 0);
    EXPECT_EQ(device.Ospeed, static_cast<uint32_t>(row.Settings.Speed));
    EXPECT_EQ(device.Ispeed, static_cast<uint32_t>(row.Settings.Speed));
    if (row.ParityOn) { // without parity these two bits mean nothing
        EXPECT_EQ((device.Cflag & PARODD) != 0, row.Odd);
        EXPECT_EQ((device.Cflag & CMSPAR) != 0, row.MarkOrSpace);
    }
    EXPECT_EQ((device.Cflag & CSTOPB) != 0, row.TwoStop);
    EXPECT_EQ((device.Cflag & CRTSCTS) != 0, row.RtsCts);
    // Both directions must agree: with only one of IXON and IXOFF set, this fails for either kind
    // of row.
    EXPECT_EQ(device.Iflag & (IXON | IXOFF), row.XonXoff ? IXON | IXOFF : 0u);
}

using P = TParity;
using F = TFlowControl;

// Settings list speed, data bits, parity, stop bits and flow control, and whatever is left out
// keeps its default: {115200, 6} sets only speed and size. The flags follow in the order of the
// FrameRow fields, so the mark row's true, true, true means parity on, odd, and mark or space.
INSTANTIATE_TEST_SUITE_P(
    Pty, Frames,
    testing::Values(
        FrameRow{"Default8N1", {}, CS8, false, false, false, false, false, false},
        FrameRow{"Fast921600", {921600}, CS8, false, false, false, false, false, false},
        FrameRow{"Unlisted250000", {250000}, CS8, false, false, false, false, false, false},
        FrameRow{"Fastest4000000", {4000000}, CS8, false, false, false, false, false, false},
        FrameRow{"Typed31250", {31250}, CS8, false, false, false, false, false, false},
        FrameRow{"SevenEvenOne", {9600, 7, P::Even}, CS7, true, false, false, false, false, false},
        FrameRow{"SevenOddOne", {9600, 7, P::Odd}, CS7, true, true, false, false, false, false},
        FrameRow{
            "FiveNoneTwo", {115200, 5, P::None, 2}, CS5, false, false, false, true, false, false},
        FrameRow{"SixNoneOne", {115200, 6}, CS6, false, false, false, false, false, false},
        FrameRow{"EightMarkOne", {115200, 8, P::Mark}, CS8, true, true, true, false, false, false},
        FrameRow{
            "EightSpaceOne", {115200, 8, P::Space}, CS8, true, false, true, false, false, false},
        FrameRow{"RtsCts",
                 {115200, 8, P::None, 1, F::RtsCts},
                 CS8,
                 false,
                 false,
                 false,
                 false,
                 true,
                 false},
        FrameRow{"XonXoff",
                 {115200, 8, P::None, 1, F::XonXoff},
                 CS8,
                 false,
                 false,
                 false,
                 false,
                 false,
                 true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(LineSettingsCaptions, AreTheDialogsTexts) {
    std::vector<std::string> parities, flows;
    for (TParity p : Parities)
        parities.emplace_back(ParityCaption(p));
    for (TFlowControl f : FlowControls)
        flows.emplace_back(FlowControlCaption(f));
    // Compared in order, so moving an entry in Parities fails here just as a changed caption does.
    EXPECT_EQ(parities, (std::vector<std::string>{"None", "Odd", "Even", "Mark", "Space"}));
    EXPECT_EQ(flows, (std::vector<std::string>{"None", "RTS/CTS", "XON/XOFF"}));
}

} // namespace
