// What each channel gets from a stream of lines: the formats read without
// settings, the gaps, what is passed over, the partial first line, and
// more channels than are shown.

#include "PlotCsv.h"
#include "PlotRecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

// A channel's values as text, "-" for a gap, for readable failures.
using TChannels = std::map<std::string, std::vector<std::string>>;

// Keyed by name, so the comparison covers names and values but not the order of the channels. Two
// channels of one name would have their values joined in one list.
TChannels ChannelsOf(const TPlotHistory& history) {
    TChannels channels;
    for (size_t i = 0; i < history.ChannelCount(); ++i) {
        std::vector<std::string>& values = channels[history.Name(i)];
        // Sample numbers count from the start of the stream and are shared by the channels.
        // Starting at Oldest leaves out what the ring has dropped.
        for (int64_t s = history.Oldest(); s < history.SampleCount(); ++s) {
            const double value = history.Channel(i).Value(s);
            std::string text;
            AppendPlotValue(text, value);
            // Tests the number and not its text, so a gap looks the same however AppendPlotValue
            // writes NaN.
            values.push_back(std::isnan(value) ? "-" : text);
        }
    }
    return channels;
}

struct LinesRow {
    const char* Name;
    std::string Stream;
    TChannels Expected;
    // Counts channels that found no place, not values: 40 columns leave out 8, and 34 names sent
    // on two lines leave out 2, not 4.
    size_t LeftOut = 0;
    bool AfterConnect = false; // the first line may be partial
};

class PlotLines : public testing::TestWithParam<LinesRow> {};

TEST_P(PlotLines, GiveEachChannelItsValues) {
    const LinesRow& row = GetParam();
    // Whole, byte by byte, and received to be parsed when read: where the
    // reads fall and when the data is read change nothing.
    for (const char* way : {"whole", "byte by byte", "received"}) {
        // New for each way, since channels, names and an unfinished line carry over from one feed
        // to the next.
        TPlotRecorder recorder;
        // Must come before the first byte, as the skip takes effect at the point in the stream
        // where it is called.
        if (row.AfterConnect)
            recorder.SkipPartialLine();
        // The ways are told apart by their first letter, w, b or r, so a further one needs a
        // letter of its own.
        if (way[0] == 'w') {
            recorder.Feed(row.Stream);
        } else {
            for (const char c : row.Stream)
                if (way[0] == 'b')
                    recorder.Feed(std::string_view(&c, 1));
                else
                    recorder.Receive(std::string_view(&c, 1));
        }
        // For the "received" way this call to Data is what parses the waiting bytes. LeftOut is
        // read after it for the same reason.
        EXPECT_EQ(ChannelsOf(recorder.Data()), row.Expected) << way;
        EXPECT_EQ(recorder.Data().LeftOut(), row.LeftOut) << way;
    }
}

// Consecutive values make a shifted column visible: Columns(3, 100) is "100,101,102" and a line
// end.
std::string Columns(int count, int value) {
    std::string line;
    for (int i = 0; i < count; ++i)
        line += (i ? "," : "") + std::to_string(value + i);
    return line + "\n";
}

std::vector<std::string> Repeat(int count, const std::string& value) {
    return std::vector<std::string>(static_cast<size_t>(count), value);
}

// Matches Columns: channels without a name are numbered from 1, so NumberedColumns(32, 100) runs
// from "1" holding "100" to "32" holding "131".
TChannels NumberedColumns(int count, int first) {
    TChannels channels;
    for (int i = 0; i < count; ++i)
        channels[std::to_string(i + 1)] = {std::to_string(first + i)};
    return channels;
}

// Text and skipped lines add no sample, which is why the values around them stand side by side. A
// column that is missing or not finite adds a gap, so the channels stay aligned by sample. The
// garbage row passes its length, 21, because the NUL in it would otherwise end the string. In the
// 5000-digit row the lines before and after must both survive, so the parser has to find the next
// line end again.
INSTANTIATE_TEST_SUITE_P(
    Plot, PlotLines,
    testing::Values(
        LinesRow{"Commas",
                 "1,2,3\r\n4,5,6\r\n",
                 {{"1", {"1", "4"}}, {"2", {"2", "5"}}, {"3", {"3", "6"}}}},
        LinesRow{"SemicolonsTabsSpaces",
                 "1;2\n3\t4\n5  6\n 7 , 8 \n",
                 {{"1", {"1", "3", "5", "7"}}, {"2", {"2", "4", "6", "8"}}}},
        LinesRow{"LineEndsOfEveryKind", "1\r2\n3\r\n\r\n4\n\n", {{"1", {"1", "2", "3", "4"}}}},
        LinesRow{"SignsDecimalsExponents",
                 "-1.5,+2,3e2,-4.25E-1,.5,6.\n",
                 {{"1", {"-1.5"}},
                  {"2", {"2"}},
                  {"3", {"300"}},
                  {"4", {"-0.425"}},
                  {"5", {"0.5"}},
                  {"6", {"6"}}}},
        LinesRow{"NanInfAndEmptyFieldsAreGaps",
                 "1,nan,3\n-inf,5,\n7,,Infinity\n",
                 {{"1", {"1", "-", "7"}}, {"2", {"-", "5", "-"}}, {"3", {"3", "-", "-"}}}},
        LinesRow{"BeyondADoubleIsAGap", "1e999,2\n", {{"1", {"-"}}, {"2", {"2"}}}},
        LinesRow{"PairsNameTheirChannels",
                 "temp:23.4 hum:55\ntemp=23.5,hum=56\n",
                 {{"temp", {"23.4", "23.5"}}, {"hum", {"55", "56"}}}},
        LinesRow{"PairWithASpaceAfterTheColon",
                 "temp: 23.4 hum: 55\n",
                 {{"temp", {"23.4"}}, {"hum", {"55"}}}},
        LinesRow{"AChannelALineDoesNotMentionGetsAGap",
                 "a:1\nb:2\na:3 b:4\n",
                 {{"a", {"1", "-", "3"}}, {"b", {"-", "2", "4"}}}},
        LinesRow{"HeaderNamesTheColumns",
                 "time,Air temp,hum\n1,2,3\n",
                 {{"time", {"1"}}, {"Air temp", {"2"}}, {"hum", {"3"}}}},
        LinesRow{"LateHeaderRenames", "1,2\nx,y\n3,4\n", {{"x", {"1", "3"}}, {"y", {"2", "4"}}}},
        LinesRow{"HeaderWithAnEmptyNameKeepsTheNumber",
                 "a,,c\n1,2,3\n",
                 {{"a", {"1"}}, {"2", {"2"}}, {"c", {"3"}}}},
        LinesRow{"TextLinesArePassedOver",
                 "Booting v1.2...\nsensor ready\nstatus=ok\n12:30:01\n1,2\n",
                 {{"1", {"1"}}, {"2", {"2"}}}},
        LinesRow{"WordsAmongBareNumbersAreLogText",
                 "The quick brown fox 0123456789\nread 5 of 10\n7\n",
                 {{"1", {"7"}}}},
        LinesRow{"GarbageAndBinary",
                 std::string("1,2\n\x01\xff\x00,3\n0x1F,4\n5,6\n", 21),
                 {{"1", {"1", "5"}}, {"2", {"2", "6"}}}},
        LinesRow{
            "APartialFirstLineAfterConnect", "3,44\n1,2\n", {{"1", {"1"}}, {"2", {"2"}}}, 0, true},
        LinesRow{"AnOverlongLineIsPassedOver",
                 "1\n" + std::string(5000, '7') + "\n2\n",
                 {{"1", {"1", "2"}}}},
        LinesRow{"MoreThan32ValuesPlotTheFirst32", Columns(40, 100), NumberedColumns(32, 100), 8},
        LinesRow{"NamesBeyond32AreCountedOnce",
                 [] {
                     std::string line;
                     // Two names more than the 32 channels shown. The line is sent twice to prove
                     // that a refused name is not counted again.
                     for (int i = 0; i < 34; ++i)
                         line += "n" + std::to_string(i) + ":1 ";
                     return line + "\n" + line + "\n";
                 }(),
                 [] {
                     TChannels channels;
                     for (int i = 0; i < 32; ++i)
                         channels["n" + std::to_string(i)] = Repeat(2, "1");
                     return channels;
                 }(),
                 2}),
    [](const testing::TestParamInfo<LinesRow>& info) { return info.param.Name; });

TEST(PlotHistory, DropsTheOldestFirst) {
    // TPlotChannel throws for a capacity that does not fit its blocks, such as 12345, so a changed
    // value has to be one it accepts.
    TPlotRecorder recorder(20000);
    // Each value equals its sample number, so the checks below can tell from the value alone
    // whether the right sample was read.
    for (int i = 0; i < 25000; ++i)
        recorder.Feed(std::to_string(i) + "\n");
    const TPlotHistory& history = recorder.Data();
    EXPECT_EQ(history.SampleCount(), 25000);
    EXPECT_EQ(history.Oldest(), 5000);
    // A dropped sample reads as a gap and not as the newer value that took its place in the ring.
    // With 25000 samples and room for 20000, 4999 is the last one dropped.
    EXPECT_TRUE(std::isnan(history.Channel(0).Value(4999)));
    EXPECT_EQ(history.Channel(0).Value(5000), 5000);
    EXPECT_EQ(history.Channel(0).Value(24999), 24999);
}

TEST(PlotHistory, ReceivedBytesWaitBoundedAndInOrder) {
    // Nobody reads the data (a minimised window): what waits stays small,
    // and reading it later finds every line, in order, a clear and a
    // partial line's skip taking effect where they came.
    TPlotRecorder recorder;
    recorder.Receive("a:1\n");
    // Comes while "a:1" is still waiting unparsed, and must remove it all the same: the first
    // sample found later is 2.
    recorder.Clear();
    recorder.Receive("a:2\na:");
    // Called in the middle of a line: "a:" has arrived and "3" follows. The whole line goes, so 3
    // is never a sample and the next value is the loop's 0.
    recorder.SkipPartialLine();
    recorder.Receive("3\n");
    for (int i = 0; i < 100000; ++i) {
        recorder.Receive("a:" + std::to_string(i) + "\n");
        // Checked after each line, so Receive itself has to work off what waits before it reaches
        // the limit; nothing here calls Data until the loop ends.
        ASSERT_LT(recorder.PendingBytes(), TPlotRecorder::MostPendingBytes);
    }
    const TPlotHistory& history = recorder.Data();
    // Holds because Data was called just above, which parses what was left.
    EXPECT_EQ(recorder.PendingBytes(), 0u);
    // One sample from "a:2" and 100000 from the loop. The default capacity has to hold them all,
    // or Value(0) would be a gap.
    ASSERT_EQ(history.SampleCount(), 100001);
    EXPECT_EQ(history.Channel(0).Value(0), 2);
    EXPECT_EQ(history.Channel(0).Value(1), 0);
    EXPECT_EQ(history.Channel(0).Value(100000), 99999);
}

TEST(PlotHistory, ClearDropsSamplesButKeepsTheHeadersNames) {
    TPlotRecorder recorder;
    recorder.Feed("a,b\n1,2\n");
    recorder.Clear();
    EXPECT_TRUE(recorder.Data().Empty());
    // The channels themselves are gone after a clear. The header's names are remembered apart from
    // them and given to the columns of the next line.
    EXPECT_EQ(recorder.Data().ChannelCount(), 0u);
    recorder.Feed("3,4\n");
    EXPECT_EQ(ChannelsOf(recorder.Data()), (TChannels{{"a", {"3"}}, {"b", {"4"}}}));
}

TEST(PlotCsv, WritesNamesThenARowPerSample) {
    TPlotRecorder recorder;
    // The second channel appears with the second line, so its field in the first row must be empty
    // and not zero. Its name, q"x, holds a quote.
    recorder.Feed("x:1\nx:2 q\"x:0.1\n");
    std::string csv;
    ASSERT_TRUE(WritePlotCsv(recorder.Data(), [&](std::string_view piece) {
        csv += piece;
        return true;
    }));
    // The name with a quote in it is enclosed in quotes and its own quote doubled, while x stays
    // bare. 0.1 is written in its short form, without the digits of its binary rounding.
    EXPECT_EQ(csv, "x,\"q\"\"x\"\r\n1,\r\n2,0.1\r\n");
}

} // namespace
