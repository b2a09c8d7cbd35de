// Received bytes becoming console lines: splitting across ticks, the line
// and byte bounds.

#include "ConsoleLines.h"

#include "SeededRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string> Lines(const TConsoleLines& list) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < list.Count(); ++i)
        lines.emplace_back(list[i]);
    return lines;
}

// Each line with the bytes that ended it, so a test sees where a line ended
// and how.
std::vector<std::string> LinesWithEnds(const TConsoleLines& list) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < list.Count(); ++i)
        lines.push_back(std::string(list[i]) + std::string(list.LineEnd(i)));
    return lines;
}

struct JoinCase {
    const char* name;
    std::vector<std::string> ticks; // what each refresh brings
    std::vector<std::string> lines; // each with its line end
};

class ConsoleJoin : public ::testing::TestWithParam<JoinCase> {};

// Only line ends and the cap end a line; reads and refreshes never do.
TEST_P(ConsoleJoin, GivesTheExpectedLines) {
    TConsoleLines list;
    for (const std::string& chunk : GetParam().ticks)
        list.Append(chunk);
    EXPECT_EQ(LinesWithEnds(list), GetParam().lines);
    std::string text;
    for (size_t i = 0; i < list.Count(); ++i)
        text += std::string(list[i]) + "\n";
    EXPECT_EQ(list.Text(), text);
}

const std::string Full(TConsoleLines::MaxLineBytes, 'y');

INSTANTIATE_TEST_SUITE_P(
    Ticks, ConsoleJoin,
    ::testing::Values(
        JoinCase{"line_across_a_tick", {"abc", "def\r\n"}, {"abcdef\r\n"}},
        JoinCase{"line_across_three_refreshes", {"temp", "=23.", "4C\r\n"}, {"temp=23.4C\r\n"}},
        JoinCase{"unfinished_line_as_far_as_it_came", {"ab", "", "c"}, {"abc"}},
        JoinCase{"crlf_split_by_a_tick", {"abc\r", "\ndef\r\n"}, {"abc\r\n", "def\r\n"}},
        JoinCase{"cr_then_a_line_next_tick", {"a\r", "b\n"}, {"a\r", "b\n"}},
        JoinCase{"cr_then_cr_next_tick", {"a\r", "\rb"}, {"a\r", "\r", "b"}},
        JoinCase{"lf_cr_is_two_ends", {"a\n\rb"}, {"a\n", "\r", "b"}},
        JoinCase{"lone_crs", {"a\rb\r"}, {"a\r", "b\r"}},
        JoinCase{"cr_cr_is_two_ends", {"a\r\rb"}, {"a\r", "\r", "b"}},
        JoinCase{"trailing_crlf_adds_no_empty_line", {"x\r\ny\r\n"}, {"x\r\n", "y\r\n"}},
        JoinCase{"only_crlf", {"\r\n"}, {"\r\n"}}, JoinCase{"single_lf", {"\n"}, {"\n"}},
        JoinCase{"nothing", {"", ""}, {}},
        JoinCase{"nul_is_content", {std::string("a\0b\n", 4)}, {std::string("a\0b\n", 4)}},
        JoinCase{
            "full_line_across_ticks", {Full.substr(0, 4000), Full.substr(4000) + "z"}, {Full, "z"}},
        JoinCase{"full_line_then_its_crlf_split", {Full + "\r", "\nz"}, {Full + "\r\n", "z"}},
        JoinCase{"full_line_then_its_lf_next_tick", {Full, "\nz"}, {Full + "\n", "z"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConsoleLines, LongRunWrapsAt4096Bytes) {
    TConsoleLines list;
    list.Append(std::string(10000, 'x'));
    ASSERT_EQ(list.Count(), 3u);
    EXPECT_EQ(list[0].size(), 4096u);
    EXPECT_EQ(list[1].size(), 4096u);
    EXPECT_EQ(list[2].size(), 1808u);

    // A line end right after a full line ends that line, no empty line after.
    TConsoleLines exact;
    exact.Append(std::string(4096, 'y') + "\r\nz");
    EXPECT_EQ(Lines(exact), (std::vector<std::string>{std::string(4096, 'y'), "z"}));
}

// The wrap falls at the last character boundary at or before the cap, also
// when a refresh falls inside the character.
TEST(ConsoleLines, WrapNeverCutsACharacter) {
    const std::string euro = "\xe2\x82\xac", emoji = "\xf0\x9f\x98\x80";
    const auto x = [](size_t n) { return std::string(n, 'x'); };
    std::string euros;
    for (int i = 0; i < 2000; ++i)
        euros += euro;
    const struct {
        const char* name;
        std::vector<std::string> ticks;
        std::vector<std::string> lines;
    } cases[] = {
        {"2000 euro signs", {euros}, {euros.substr(0, 4095), euros.substr(4095)}},
        {"four bytes across the cap", {x(4094) + emoji + "y"}, {x(4094), emoji + "y"}},
        {"two bytes across the cap", {x(4095) + "\xc3\xa9"}, {x(4095), "\xc3\xa9"}},
        {"character ends at the cap", {x(4094) + "\xc3\xa9z"}, {x(4094) + "\xc3\xa9", "z"}},
        {"invalid lead counts as one", {x(4095) + "\xe2" + "A"}, {x(4095) + "\xe2", "A"}},
        {"cut-off sequence, one per byte",
         {x(4094) + "\xe2\x82" + "A"},
         {x(4094) + "\xe2\x82", "A"}},
        {"lone continuation bytes", {x(4095) + "\x80\x80"}, {x(4095) + "\x80", "\x80"}},
        {"a refresh inside the character",
         {x(4095) + "\xe2", "\x82\xac" + x(3)},
         {x(4095), euro + x(3)}},
        {"a refresh inside, then it proves invalid",
         {x(4095) + "\xe2\x82", "A"},
         {x(4095) + "\xe2", "\x82"
                            "A"}},
        {"unfinished: the character may still cross",
         {x(4095) + "\xe2\x82"},
         {x(4095) + "\xe2\x82"}},
        {"line end right after a wrap before the cap",
         {x(4095) + euro + "\r\nz"},
         {x(4095), euro, "z"}},
    };
    for (const auto& c : cases) {
        TConsoleLines list;
        for (const std::string& chunk : c.ticks)
            list.Append(chunk);
        EXPECT_EQ(Lines(list), c.lines) << c.name;
    }
}

// Line ends at every offset within the scanner's sixteen-byte blocks.
TEST(ConsoleLines, FindsLineEndsAtEveryOffset) {
    std::vector<std::string> expected;
    std::string text;
    for (size_t i = 0; i < 300; ++i) {
        std::string line;
        for (size_t k = 0; k < i % 70; ++k)
            line += static_cast<char>('a' + (i + k) % 26);
        expected.push_back(line);
        text += line;
        const bool nextEmpty = (i + 1) % 70 == 0;
        text += i % 3 == 0 ? "\r\n" : (i % 3 == 1 || nextEmpty) ? "\n" : "\r";
    }
    TConsoleLines list;
    list.SetText(text);
    EXPECT_EQ(Lines(list), expected);
}

TEST(ConsoleLines, TrimsPast800ToTheNewest499) {
    const auto numbered = [](int from, int to) {
        std::string text;
        for (int i = from; i < to; ++i)
            text += std::to_string(i) + "\n";
        return text;
    };
    const struct {
        const char* name;
        int lines;
        size_t kept;
    } cases[] = {{"800 kept", 800, 800}, {"801 trimmed", 801, 499}, {"5000 at once", 5000, 499}};
    for (const auto& c : cases) {
        TConsoleLines list;
        list.Append(numbered(0, c.lines));
        ASSERT_EQ(list.Count(), c.kept) << c.name;
        EXPECT_EQ(list[list.Count() - 1], std::to_string(c.lines - 1)) << c.name;
        EXPECT_EQ(list[0], std::to_string(c.lines - static_cast<int>(c.kept))) << c.name;
    }
}

TEST(ConsoleLines, ChangeTellsWhatAViewMustDropAndAdd) {
    TConsoleLines list;
    list.Append("a\nb\n");
    auto change = list.TakeChange();
    EXPECT_EQ(change.DroppedOld, 0u);
    EXPECT_EQ(change.AddedKept, 2u);

    std::string many;
    for (int i = 0; i < 799; ++i)
        many += "n\n";
    list.Append(many); // 801 lines: the 2 shown and 300 new ones go
    change = list.TakeChange();
    EXPECT_EQ(change.DroppedOld, 2u);
    EXPECT_EQ(change.AddedKept, 499u);

    list.Append(std::string(5000 * 2, '\n')); // every shown line goes
    change = list.TakeChange();
    EXPECT_EQ(change.DroppedOld, 499u);
    EXPECT_EQ(change.AddedKept, 499u);

    change = list.TakeChange();
    EXPECT_EQ(change.DroppedOld, 0u);
    EXPECT_EQ(change.AddedKept, 0u);
}

// An unfinished line the view shows is redone in place when it grows or
// ends; a view that has not shown it yet just adds it.
TEST(ConsoleLines, ChangeTellsWhenTheViewsLastLineGrew) {
    const struct {
        const char* name;
        std::vector<std::string> shown; // refreshes the view has seen
        std::string next;
        bool lastChanged;
        size_t added;
    } cases[] = {
        {"open line grows", {"ab"}, "c", true, 0},
        {"open line ends and more follow", {"ab"}, "c\nd\n", true, 1},
        {"its lf completes a cr line end", {"ab\r"}, "\n", true, 0},
        {"a finished line stays", {"ab\n"}, "c", false, 1},
        {"nothing new", {"ab"}, "", false, 0},
        {"unshown open line", {}, "ab", false, 1},
    };
    for (const auto& c : cases) {
        TConsoleLines list;
        for (const std::string& chunk : c.shown)
            list.Append(chunk);
        list.TakeChange();
        list.Append(c.next);
        const auto change = list.TakeChange();
        EXPECT_EQ(change.LastShownChanged, c.lastChanged) << c.name;
        EXPECT_EQ(change.AddedKept, c.added) << c.name;
        EXPECT_EQ(change.DroppedOld, 0u) << c.name;
    }

    // The trim dropped the changed line with all the others the view shows.
    TConsoleLines list;
    list.Append("open");
    list.TakeChange();
    list.Append("ed\n" + std::string(900, '\n'));
    const auto change = list.TakeChange();
    EXPECT_FALSE(change.LastShownChanged);
    EXPECT_EQ(change.DroppedOld, 1u);
    EXPECT_EQ(change.AddedKept, 499u);
}

// The usual list, and long ones, which take lines in unsplit under a
// stream and split them once looked at. A byte limit cuts wherever the
// list passes it, so lists that reach theirs are left out.
const TConsoleLines::TLimits ListsToTry[] = {
    TConsoleLines::ShortScrollback,
    {3000, 1800, SIZE_MAX, SIZE_MAX},
    TConsoleLines::LongScrollback,
};

// Taking finished lines early, at any points between refreshes, must give
// the same list and the same view change as one append at the refresh.
TEST(ConsoleLines, EarlyAbsorbingChangesNothingVisible) {
    const std::string alphabet = "ab\r\n\r\n\x1b[\x1b[1;3m";
    TSeededRandom pick(12345);
    for (int round = 0; round < 450; ++round) {
        TConsoleLines plain, early;
        const TConsoleLines::TLimits& limits = ListsToTry[round % std::size(ListsToTry)];
        plain.SetLimits(limits);
        early.SetLimits(limits);
        for (int tick = 0; tick < 4; ++tick) {
            std::string pending;
            std::string all;
            const int chunks = 1 + static_cast<int>(pick.Next(6));
            for (int c = 0; c < chunks; ++c) {
                std::string chunk;
                const uint32_t size = pick.Next(4) == 0 ? 5000 + pick.Next(5000) : pick.Next(40);
                const bool longRuns = round % 3 == 0;
                for (uint32_t i = 0; i < size; ++i)
                    chunk +=
                        longRuns && pick.Next(50) != 0 ? 'x' : alphabet[pick.Next(alphabet.size())];
                all += chunk;
                pending += chunk;
                if (pick.Next(2) == 0)
                    early.AbsorbCompleteLines(pending);
            }
            plain.Append(all);
            early.Append(pending);
            const auto a = plain.TakeChange(), b = early.TakeChange();
            ASSERT_EQ(b.DroppedOld, a.DroppedOld) << "round " << round;
            ASSERT_EQ(b.AddedKept, a.AddedKept) << "round " << round;
            ASSERT_EQ(b.LastShownChanged, a.LastShownChanged) << "round " << round;
            ASSERT_EQ(LinesWithEnds(early), LinesWithEnds(plain))
                << "round " << round << " tick " << tick;
            ASSERT_EQ(early.Bytes(), plain.Bytes()) << "round " << round;
            const TAnsiState &x = early.AnsiStateAtFront(), &y = plain.AnsiStateAtFront();
            ASSERT_EQ(x.Style, y.Style) << "round " << round;
            ASSERT_EQ(x.InSequence, y.InSequence) << "round " << round;
        }
    }
}

TEST(ConsoleLines, AbsorbingLeavesOnlyTheUnfinishedLine) {
    constexpr TConsoleLines::TLimits Usual = TConsoleLines::ShortScrollback;
    constexpr TConsoleLines::TLimits Long = TConsoleLines::LongScrollback;
    std::string crLines;
    for (int i = 0; i < 40000; ++i)
        crLines += "ab\r";
    const struct {
        const char* name;
        TConsoleLines::TLimits limits;
        std::string pending;
        std::string left;
    } cases[] = {
        {"a cr ends its line; its lf may follow later", Usual, "a\r", ""},
        {"line without end", Usual, "a\nbc", "bc"},
        {"full-length line", Usual, std::string(4096, 'x'), ""},
        {"full-length line followed by more", Usual, std::string(4097, 'x'), "x"},
        {"crlf then more", Usual, "a\r\nb", "b"},
        // A long list takes whole lines in unsplit up to the last LF;
        // lines ended by CRs alone it splits as the usual list does.
        {"long list, lines with lf", Long, "a\nb\r\nc", "c"},
        {"long list, lines with cr only", Long, crLines + "x", "x"},
        {"long list, more than a run of cr lines, then an lf", Long, crLines + "\nx", "x"},
    };
    for (const auto& c : cases) {
        TConsoleLines list;
        list.SetLimits(c.limits);
        std::string pending = c.pending;
        list.AbsorbCompleteLines(pending);
        EXPECT_TRUE(pending == c.left) << c.name << ": " << pending.size() << " bytes left";
    }
}

// However the bytes are cut into reads, early absorbs and refreshes, the
// list holds the same lines as after one refresh with all of them.
TEST(ConsoleLines, LinesDoNotDependOnWhereReadsAndRefreshesFall) {
    // Line ends, and characters and stray bytes that a wrap must not cut.
    const std::string pieces[] = {"a",        "\r",   "\n",  "\xe2\x82\xac", "\xf0\x9f\x98\x80",
                                  "\xc3\xa9", "\xe2", "\x80"};
    TSeededRandom pick(99);
    for (int round = 0; round < 160; ++round) {
        // Long runs make few lines, so no trim blurs the comparison.
        const bool longRuns = round % 2 == 0;
        std::string stream;
        const uint32_t size = longRuns ? 4000 + pick.Next(6000) : pick.Next(700);
        while (stream.size() < size) {
            const bool rare = longRuns ? pick.Next(1000) == 0 : true;
            stream += rare                       ? pieces[pick.Next(std::size(pieces))]
                      : longRuns && pick.Next(2) ? "x"
                                                 : pieces[3];
        }
        TConsoleLines whole;
        whole.Append(stream);

        TConsoleLines cut;
        std::string pending;
        for (size_t pos = 0; pos < stream.size();) {
            // Small reads in long runs, so that reads and refreshes often
            // fall inside a character that crosses the cap.
            const size_t n = std::min<size_t>(stream.size() - pos,
                                              !longRuns && pick.Next(4) == 0 ? 5000 : pick.Next(9));
            pending += stream.substr(pos, n);
            pos += n;
            if (pick.Next(2) == 0)
                cut.AbsorbCompleteLines(pending);
            if (pick.Next(2) == 0) {
                cut.Append(pending);
                pending.clear();
            }
        }
        cut.Append(pending);
        ASSERT_LT(whole.Count(), TConsoleLines::LineLimit) << "round " << round;
        ASSERT_EQ(LinesWithEnds(cut), LinesWithEnds(whole)) << "round " << round;
    }
}

// Under any limits, wherever reads and refreshes fall: after a refresh the
// list holds the newest lines of everything received, never more lines or
// bytes than its limits allow, cut back at least to the level after a trim
// once it passed one, and its byte count is the sum of its lines.
TEST(ConsoleLines, LimitsHoldForEveryStream) {
    const std::string pieces[] = {
        "\r\n", "\n", "\r", "a", "bb", std::string(300, 'x'), "\xc3\xa9", std::string(5000, 'y')};
    const TConsoleLines::TLimits limits[] = {
        {40, 25, SIZE_MAX, SIZE_MAX}, // lines only
        {1000, 600, 9000, 5000},      // bytes first under long lines
        {30, 20, 2000, 1500},
    };
    TSeededRandom pick(7);
    for (int round = 0; round < 120; ++round) {
        const TConsoleLines::TLimits& limit = limits[round % std::size(limits)];
        TConsoleLines whole; // everything, for what the newest lines are
        whole.SetLimits({SIZE_MAX, SIZE_MAX, SIZE_MAX, SIZE_MAX});
        TConsoleLines cut;
        cut.SetLimits(limit);
        std::string pending;
        for (int step = 0; step < 60; ++step) {
            const uint32_t count = pick.Next(12);
            for (uint32_t i = 0; i < count; ++i)
                pending += pieces[pick.Next(std::size(pieces))];
            whole.Append(pending);
            if (pick.Next(3) == 0)
                cut.AbsorbCompleteLines(pending);
            cut.Append(pending);
            pending.clear();

            size_t bytes = 0;
            for (size_t i = 0; i < cut.Count(); ++i)
                bytes += cut[i].size();
            ASSERT_EQ(cut.Bytes(), bytes) << "round " << round;
            ASSERT_LE(cut.Count(), limit.Lines) << "round " << round;
            // The newest line stays whole, however long: only it may pass.
            ASSERT_TRUE(cut.Bytes() <= limit.Bytes || cut.Count() == 1) << "round " << round;
            ASSERT_EQ(cut.Count() == 0, whole.Count() == 0) << "round " << round;
            const std::vector<std::string> all = LinesWithEnds(whole);
            const std::vector<std::string> kept = LinesWithEnds(cut);
            ASSERT_TRUE(std::equal(kept.rbegin(), kept.rend(), all.rbegin()))
                << "round " << round << ": not the newest lines";
        }
    }
}

// Long scrollback: 100,000 lines, cut to 62,500; and at once when it is
// turned off with more held than the usual rule allows.
TEST(ConsoleLines, LongScrollbackKeepsFarMoreAndCutsBackWhenOff) {
    TConsoleLines lines;
    lines.SetLimits(TConsoleLines::LongScrollback);
    std::string many;
    for (int i = 0; i < 100000; ++i)
        many += "line " + std::to_string(i) + "\r\n";
    lines.Append(many);
    EXPECT_EQ(lines.Count(), 100000u);
    lines.Append("one more\r\n");
    EXPECT_EQ(lines.Count(), TConsoleLines::LongScrollback.LinesAfterTrim);
    EXPECT_EQ(lines[lines.Count() - 1], "one more");
    lines.TakeChange();
    lines.SetLimits(TConsoleLines::ShortScrollback);
    EXPECT_EQ(lines.Count(), TConsoleLines::LinesAfterTrim);
    EXPECT_EQ(lines[0], "line 99502");
    EXPECT_EQ(lines.TakeChange().DroppedOld, 62500u - 499u);

    // Long lines reach the byte limit first: 64 MiB is 16,384 full lines.
    lines.Clear();
    lines.SetLimits(TConsoleLines::LongScrollback);
    const std::string full(TConsoleLines::MaxLineBytes, 'z');
    for (int i = 0; i < 17000; ++i)
        lines.Append(full);
    EXPECT_LE(lines.Bytes(), TConsoleLines::LongScrollback.Bytes);
    EXPECT_GE(lines.Bytes(), TConsoleLines::LongScrollback.BytesAfterTrim);
    EXPECT_LT(lines.Count(), 16384u);
}

// A line's time is when the read that brought its first byte happened, not
// when a refresh showed it.
TEST(ConsoleLines, LineTimeIsWhenItsFirstByteWasRead) {
    const std::string x(4095, 'x');
    struct Tick {
        std::string bytes;
        std::vector<TReadMark> marks;
    };
    const struct {
        const char* name;
        std::vector<Tick> ticks;
        std::vector<int64_t> times;
    } cases[] = {
        {"two reads 100 ms apart", {{"a\r\nb\r\n", {{0, 1000}, {3, 1100}}}}, {1000, 1100}},
        {"one read, several lines", {{"a\nb\n", {{0, 5}}}}, {5, 5}},
        {"a read begins inside a line", {{"ab\ncd\n", {{0, 1}, {4, 2}}}}, {1, 1}},
        {"a line across refreshes keeps its first time",
         {{"ab", {{0, 1000}}}, {"c\nd\n", {{0, 1100}, {2, 1200}}}},
         {1000, 1200}},
        {"the line after a cr lf split by a refresh",
         {{"a\r", {{0, 1}}}, {"\nb", {{0, 2}, {1, 3}}}},
         {1, 3}},
        {"bytes a wrap moves on keep their time",
         {{x + "\xe2", {{0, 1}, {4095, 2}}},
          {"\x82\xac"
           "y\n",
           {{0, 3}}}},
         {1, 2}},
        {"without marks", {{"a\nb", {}}}, {TConsoleLines::UnknownTime, TConsoleLines::UnknownTime}},
    };
    for (const auto& c : cases) {
        TConsoleLines list;
        for (const Tick& tick : c.ticks)
            list.Append(tick.bytes, tick.marks);
        std::vector<int64_t> times;
        for (size_t i = 0; i < list.Count(); ++i)
            times.push_back(list.TimeMs(i));
        EXPECT_EQ(times, c.times) << c.name;
    }
}

TEST(ConsoleLines, AbsorbingMovesTheMarksOfWhatIsLeft) {
    TConsoleLines list;
    std::string pending = "a\nbc\nde";
    std::vector<TReadMark> marks = {{0, 1}, {3, 2}, {5, 3}, {7, 4}};
    list.AbsorbCompleteLines(pending, marks);
    EXPECT_EQ(pending, "de");
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].Offset, 0u);
    EXPECT_EQ(marks[0].TimeMs, 3);
    EXPECT_EQ(marks[1].Offset, 2u);
    EXPECT_EQ(marks[1].TimeMs, 4);
    list.Append(pending, marks);
    ASSERT_EQ(Lines(list), (std::vector<std::string>{"a", "bc", "de"}));
    EXPECT_EQ(list.TimeMs(0), 1);
    EXPECT_EQ(list.TimeMs(1), 1);
    EXPECT_EQ(list.TimeMs(2), 3);
}

// Colours set by lines the list dropped, or never kept under a flood,
// still hold for the lines it keeps.
TEST(ConsoleLines, KnowsTheEscapeStateWhereItsFirstLineBegins) {
    TConsoleLines list;
    list.Append("\x1b[31mred\n\x1b[1mbold\n");
    EXPECT_EQ(list.AnsiStateAtFront().Style, TTextStyle{});
    list.Append(std::string(900, '\n'));
    const TTextStyle expected{{TAnsiColour::Indexed, 1}, {}, true};
    EXPECT_EQ(list.AnsiStateAtFront().Style, expected);
    list.Append("\x1b[0m\n" + std::string(900, '\n'));
    EXPECT_EQ(list.AnsiStateAtFront().Style, TTextStyle{});
    list.Clear();
    list.Append("\x1b[32mgreen\n");
    list.Clear();
    EXPECT_EQ(list.AnsiStateAtFront().Style, TTextStyle{});
}

// A line's escapes count when it is dropped however its bytes came: also
// when the refreshes that continued or ended it brought no ESC of their own.
TEST(ConsoleLines, AnOpenLinesEscapesCountWhenItIsDropped) {
    const auto fg = [](uint8_t index) {
        return TTextStyle{{TAnsiColour::Indexed, index}, {}, false};
    };
    const struct {
        const char* name;
        std::vector<std::string> refreshes;
        TTextStyle style;
    } cases[] = {
        {"ended by plain bytes", {"\x1b[31mre", "d\n"}, fg(1)},
        {"continued, then ended", {"\x1b[32mgr", "ee", "n\n"}, fg(2)},
        {"sequence split between refreshes", {"\x1b[3", "3m\n"}, fg(3)},
        {"escape in the ending bytes", {"plain", "\x1b[34m\n"}, fg(4)},
        {"ended after a wrap", {"\x1b[35m" + std::string(5000, 'w'), "\n"}, fg(5)},
    };
    for (const bool absorb : {false, true})
        for (const auto& c : cases) {
            TConsoleLines list;
            for (std::string received : c.refreshes) {
                if (absorb)
                    list.AbsorbCompleteLines(received);
                list.Append(received);
            }
            list.Append(std::string(900, '\n'));
            EXPECT_EQ(list.AnsiStateAtFront().Style, c.style)
                << c.name << (absorb ? ", absorbed" : "");
        }
}

// A refresh or absorb whose newest lines alone pass the limit passes over
// the older ones without splitting them. The list must end exactly as if
// every line had been split: the same lines, times, view change and
// escape state as the same bytes taken in pieces too small for that.
TEST(ConsoleLines, ManyLinesAtOnceEndAsIfTakenInSmallPieces) {
    // Colours change often and rarely reset, so the escape state where
    // the kept lines begin depends on the lines before them.
    const std::string pieces[] = {
        "ab",     "\r", "\n",   "\r\n", "\x1b[3", "1m",           "\x1b[35m",          "\x1b[1m",
        "\x1b[4", "4m", "\x1b", "[",    "\xe2",   "\xe2\x82\xac", std::string(70, 'x')};
    TSeededRandom pick(7);
    const auto makeText = [&](size_t size, bool longRuns) {
        std::string text;
        while (text.size() < size)
            text += longRuns && pick.Next(300) == 0 ? std::string(5000, 'y')
                    : pick.Next(200) == 0           ? std::string("\x1b[0m")
                                                    : pieces[pick.Next(std::size(pieces))];
        return text;
    };
    for (int round = 0; round < 180; ++round) {
        // What came before: lines shown, some of them coloured, maybe an
        // open line or a CR still waiting for its LF.
        const std::string before = makeText(pick.Next(3000), false);
        const std::string text = makeText(2000 + pick.Next(60000), round % 5 == 0);
        std::vector<TReadMark> marks;
        for (size_t at = 0; at < text.size(); at += 1 + pick.Next(700))
            marks.push_back({at, 1000 + static_cast<int64_t>(at)});

        TConsoleLines atOnce, inPieces;
        for (TConsoleLines* list : {&atOnce, &inPieces}) {
            list->SetLimits(ListsToTry[round % std::size(ListsToTry)]);
            list->Append(before, std::vector<TReadMark>{{0, 1}});
            list->TakeChange();
        }
        const bool absorbFirst = round % 2 == 0;
        std::string pending = text;
        std::vector<TReadMark> pendingMarks = marks;
        if (absorbFirst)
            atOnce.AbsorbCompleteLines(pending, pendingMarks);
        atOnce.Append(pending, pendingMarks);

        // Pieces of at most 700 bytes hold too few line ends for a shortcut.
        pending.clear();
        pendingMarks.clear();
        size_t nextMark = 0;
        for (size_t at = 0; at < text.size();) {
            const size_t n = std::min<size_t>(1 + pick.Next(700), text.size() - at);
            // A piece that begins inside a read starts with that read's time.
            if (nextMark == marks.size() || marks[nextMark].Offset != at)
                pendingMarks.push_back({pending.size(), marks[nextMark - 1].TimeMs});
            for (; nextMark < marks.size() && marks[nextMark].Offset < at + n; ++nextMark)
                pendingMarks.push_back(
                    {pending.size() + marks[nextMark].Offset - at, marks[nextMark].TimeMs});
            pending += text.substr(at, n);
            at += n;
            inPieces.AbsorbCompleteLines(pending, pendingMarks);
        }
        inPieces.Append(pending, pendingMarks);

        const std::string where = "round " + std::to_string(round);
        ASSERT_EQ(LinesWithEnds(atOnce), LinesWithEnds(inPieces)) << where;
        for (size_t i = 0; i < atOnce.Count(); ++i)
            ASSERT_EQ(atOnce.TimeMs(i), inPieces.TimeMs(i)) << where << " line " << i;
        EXPECT_EQ(atOnce.LastIsOpen(), inPieces.LastIsOpen()) << where;
        const auto a = atOnce.TakeChange(), b = inPieces.TakeChange();
        EXPECT_EQ(a.DroppedOld, b.DroppedOld) << where;
        EXPECT_EQ(a.LastShownChanged, b.LastShownChanged) << where;
        EXPECT_EQ(a.AddedKept, b.AddedKept) << where;
        const TAnsiState &x = atOnce.AnsiStateAtFront(), &y = inPieces.AnsiStateAtFront();
        EXPECT_EQ(x.Style, y.Style) << where;
        EXPECT_EQ(x.InSequence, y.InSequence) << where;
        EXPECT_EQ(std::string_view(x.Parameters, x.ParameterLength),
                  std::string_view(y.Parameters, y.ParameterLength))
            << where;
        // Later bytes go on from the same place in both.
        atOnce.Append("z\n");
        inPieces.Append("z\n");
        EXPECT_EQ(LinesWithEnds(atOnce), LinesWithEnds(inPieces)) << where;
    }
}

// Lines that one refresh brings and the trim drops at once are never
// split, but their escape sequences still count, as they would line by line.
TEST(ConsoleLines, EscapesInLinesDroppedAtOnceStillCount) {
    const std::string many(900, '\n');
    const auto fg = [](uint8_t index) {
        return TTextStyle{{TAnsiColour::Indexed, index}, {}, false};
    };
    const struct {
        const char* name;
        std::string received;
        TTextStyle style;
        bool inSequence;
    } cases[] = {
        {"colour set among them", "a\nb\n\x1b[33mc\n" + many, fg(3), false},
        {"sequence across a line end", "a\nb\n\x1b[3\n4m\n" + many, fg(4), false},
        {"sequence across a cr lf", "a\nb\n\x1b[3\r\n5m\n" + many, fg(5), false},
        {"esc at a line's end starts none", "a\nb\n\x1b[32m\x1b\n[31m\n" + many, fg(2), false},
        {"cr and cr lf end lines too", "a\r\nb\r\x1b[36mc\r\n" + many, fg(6), false},
        {"sequence still open", "a\nb\n\x1b[1;3" + many, {}, true},
        {"reset among them", "\x1b[31ma\nb\n\x1b[0m\n" + many, {}, false},
    };
    for (const auto& c : cases) {
        TConsoleLines list;
        list.Append(c.received);
        EXPECT_EQ(list.AnsiStateAtFront().Style, c.style) << c.name;
        EXPECT_EQ(list.AnsiStateAtFront().InSequence, c.inSequence) << c.name;
    }
}

TEST(ConsoleLines, SetTextRebuildsFromScratch) {
    TConsoleLines list;
    list.Append("old\n");
    list.SetText("a\r\nb");
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"a", "b"}));
    list.SetText("");
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.Text(), "");
}

} // namespace
