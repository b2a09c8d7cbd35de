// The tty link on a pty: what the connection relies on, each call as the
// interface promises it.
#include "TtyLink.h"
#include "BlockSerial.h"
#include "PtyPair.h"
#include "SerialFault.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

using namespace std::chrono_literals;

namespace {

// Each test gets its own pty pair and a link already open on the slave side. Members are destroyed
// in reverse order, so the link goes before the pty it sits on.
class TtyLinkTest : public testing::Test {
  protected:
    PtyPair Device;
    std::unique_ptr<TPortLink> Link = MakeTtyLink("");

    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests use Link without
        // checking the open again.
        ASSERT_TRUE(Device.Ok());
        ASSERT_EQ(Link->Open(Device.SlavePath()), TOpenResult::Open) << Link->LastErrorText();
    }

    // Reads until `count` bytes came or the bound passed, waiting on the link.
    std::string ReadAtLeast(size_t count) {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + 3s;
        // The short waits let the 3 s bound be checked between them. The result can be shorter or
        // longer than asked, so callers compare the whole string.
        while (got.size() < count && std::chrono::steady_clock::now() < end) {
            if (Link->WaitReadable(100))
                got += Link->Read();
        }
        return got;
    }
};

TEST_F(TtyLinkTest, OpenGivesADescriptorAndTheAddress) {
    EXPECT_TRUE(Link->IsOpen());
    EXPECT_GE(Link->Descriptor(), 0);
    EXPECT_EQ(Link->Address(), Device.SlavePath());
    // An open that is already complete still answers Open when it is stepped once more.
    EXPECT_EQ(Link->FinishOpen(), TOpenResult::Open);
}

// A pty keeps the speed, the stop bits and the flow control, and always runs
// 8 data bits without parity: the read-back must say so, as it must for a
// USB driver that keeps its old speed.
TEST_F(TtyLinkTest, ConfigureReadsBackWhatTheLineRuns) {
    struct Case {
        const char* name;
        TLineSettings line;
    };
    TLineSettings sevenEvenTwo{9600, 7, TParity::Even, 2, TFlowControl::None};
    TLineSettings oddHardware{19200, 8, TParity::Odd, 1, TFlowControl::RtsCts};
    TLineSettings markSoft{2400, 8, TParity::Mark, 1, TFlowControl::XonXoff};
    // Termios has no B constant for 250000, so this speed has to be set as a plain number.
    TLineSettings noCode{250000, 8, TParity::Space, 1, TFlowControl::None};
    for (const Case& c : {Case{"default", TLineSettings{}}, Case{"7E2", sevenEvenTwo},
                          Case{"odd, RTS/CTS", oddHardware}, Case{"mark, XON/XOFF", markSoft},
                          Case{"a speed without a code", noCode}}) {
        // Only data bits and parity differ from the request: 9600 7E2 must come back as 9600 8N2,
        // so a Configure that merely echoed its argument would fail that row.
        TLineSettings onPty = c.line;
        onPty.DataBits = 8;
        onPty.Parity = TParity::None;
        const auto applied = Link->Configure(c.line);
        ASSERT_TRUE(applied.has_value()) << c.name << ": " << Link->LastErrorText();
        EXPECT_EQ(*applied, onPty) << c.name;
        EXPECT_EQ(Link->ReadLine(), onPty) << c.name;
    }
}

TEST_F(TtyLinkTest, ReadGivesWhatCameAndNothingWithoutWaiting) {
    ASSERT_TRUE(Link->Configure(TLineSettings{}).has_value());
    EXPECT_EQ(Link->Read(), "");
    // A hang-up also reads as an empty string; the error of 0 is what tells "nothing yet" from
    // "gone".
    EXPECT_EQ(Link->LastError(), 0);
    ASSERT_TRUE(Device.Write("hello"));
    EXPECT_EQ(ReadAtLeast(5), "hello");
    EXPECT_EQ(Link->LastError(), 0);
}

TEST_F(TtyLinkTest, AHangUpReadsAsDeviceGone) {
    ASSERT_TRUE(Link->Configure(TLineSettings{}).has_value());
    Device.CloseMaster();
    // The hang-up has to end the wait as data would, or a caller that reads only after a
    // successful wait would not learn of it.
    ASSERT_TRUE(Link->WaitReadable(3000));
    EXPECT_EQ(Link->Read(), "");
    EXPECT_EQ(ClassifySerialError(Link->LastError()), TSerialFault::DeviceGone)
        << Link->LastError();
}

TEST_F(TtyLinkTest, WriteGoesOutWithoutWaiting) {
    ASSERT_TRUE(Link->Configure(TLineSettings{}).has_value());
    EXPECT_EQ(Link->Write("AT\r\n", 4), 4u);
    EXPECT_EQ(Link->LastError(), 0);
    // With newline translation left on, the tty would send "AT\r\r\n" and the first four bytes
    // would be "AT\r\r".
    EXPECT_EQ(Device.ReadExactly(4), "AT\r\n");
}

// A device that stopped reading: the write takes what fits and returns.
TEST_F(TtyLinkTest, AFullQueueTakesPartOfAWriteAndNoError) {
    ASSERT_TRUE(Link->Configure(TLineSettings{}).has_value());
    // 1 MiB is more than a pty buffers, and nothing reads the master here, so the write cannot
    // finish.
    const std::string big(1 << 20, 'x');
    const auto start = std::chrono::steady_clock::now();
    const size_t sent = Link->Write(big.data(), big.size());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_LT(sent, big.size());
    EXPECT_EQ(Link->LastError(), 0) << Link->LastErrorText();
}

TEST_F(TtyLinkTest, APtyHasNoModemLinesButTakesABreak) {
    uint32_t lines = 0;
    EXPECT_FALSE(Link->ModemLines(lines));
    EXPECT_FALSE(Link->SetModemLines(ModemDTR, false));
    EXPECT_EQ(ClassifySerialError(Link->LastError()), TSerialFault::NoModemLines);
    EXPECT_TRUE(Link->SetBreak(true));
    EXPECT_TRUE(Link->SetBreak(false));
}

TEST_F(TtyLinkTest, CloseIsSafeTwice) {
    Link->Close();
    Link->Close();
    EXPECT_FALSE(Link->IsOpen());
    // Were the old number kept, a second Close could hit a descriptor that has since been given to
    // something else.
    EXPECT_EQ(Link->Descriptor(), -1);
}

TEST(TtyLinkOpen, AMissingPathFailsWithItsReason) {
    auto link = MakeTtyLink("");
    EXPECT_EQ(link->Open("/nonexistent/ttyUSB9"), TOpenResult::Failed);
    EXPECT_EQ(link->LastError(), ENOENT);
    EXPECT_FALSE(link->LastErrorText().empty());
    EXPECT_FALSE(link->IsOpen());
}

} // namespace
