// ANSI escape sequences: SGR colours what follows, every CSI sequence is
// hidden, and a sequence or a colour runs on into the next line.

#include "AnsiSgr.h"
#include "ConsoleLines.h"

#include "SeededRandom.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

TTextStyle Fg(uint8_t index) {
    return {{TAnsiColour::Indexed, index}, {}, false};
}
TTextStyle Rgb(uint8_t r, uint8_t g, uint8_t b) {
    return {{TAnsiColour::Rgb, 0, r, g, b}, {}, false};
}

using Shown = std::vector<std::pair<std::string, TTextStyle>>;

// The lines' visible bytes in style runs, an LF between lines.
Shown Parse(const std::vector<std::string>& lines) {
    Shown shown;
    const auto add = [&shown](const std::string& text, const TTextStyle& style) {
        if (!shown.empty() && shown.back().second == style)
            shown.back().first += text;
        else
            shown.push_back({text, style});
    };
    TAnsiState state;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            add("\n", {});
        std::vector<TStyledRun> runs;
        ParseAnsiLine(lines[i], state, runs);
        for (const TStyledRun& run : runs)
            add(lines[i].substr(run.Offset, run.Length), run.Style);
        // Skipping a line must leave the same state as parsing it.
        TAnsiState skipped;
        TAnsiState parsed;
        for (size_t k = 0; k <= i; ++k) {
            SkipAnsiLine(lines[k], skipped);
            std::vector<TStyledRun> ignored;
            ParseAnsiLine(lines[k], parsed, ignored);
        }
        EXPECT_EQ(skipped.Style, parsed.Style);
        EXPECT_EQ(skipped.InSequence, parsed.InSequence);
    }
    return shown;
}

TEST(AnsiSgr, ColoursAndHidesSequences) {
    const TTextStyle none;
    TTextStyle bold;
    bold.Bold = true;
    TTextStyle brightOnBright = Fg(9);
    brightOnBright.Background = {TAnsiColour::Indexed, 12};
    TTextStyle orangeOnBlue = Fg(208);
    orangeOnBlue.Background = {TAnsiColour::Indexed, 17};
    TTextStyle onIndex99;
    onIndex99.Background = {TAnsiColour::Indexed, 99};
    const struct {
        const char* name;
        std::vector<std::string> lines;
        Shown shown;
    } cases[] = {
        {"no escapes", {"abc"}, {{"abc", none}}},
        {"colour and reset", {"\x1b[31mred\x1b[0m plain"}, {{"red", Fg(1)}, {" plain", none}}},
        {"empty sgr resets", {"\x1b[31mr\x1b[mX"}, {{"r", Fg(1)}, {"X", none}}},
        {"bold and normal", {"\x1b[1mB\x1b[22mn"}, {{"B", bold}, {"n", none}}},
        {"bright colours", {"\x1b[91;104mX"}, {{"X", brightOnBright}}},
        {"256 colours", {"\x1b[38;5;208mX\x1b[48;5;17mY"}, {{"X", Fg(208)}, {"Y", orangeOnBlue}}},
        {"true colour", {"\x1b[38;2;10;20;30mX"}, {{"X", Rgb(10, 20, 30)}}},
        {"colon forms",
         {"\x1b[38:2::1:2:3mX\x1b[39;48:5:99mY"},
         {{"X", Rgb(1, 2, 3)}, {"Y", onIndex99}}},
        {"default colours",
         {"\x1b[33;44mX\x1b[39;49mY"},
         {{"X",
           [] {
               TTextStyle s = Fg(3);
               s.Background = {TAnsiColour::Indexed, 4};
               return s;
           }()},
          {"Y", none}}},
        {"other csi hidden", {"a\x1b[2Jb\x1b[?25lc\x1b[1;1Hd\x1b[Ke"}, {{"abcde", none}}},
        {"private sgr-like sequence is not sgr", {"\x1b[?1mX"}, {{"X", none}}},
        {"esc without [ shows", {"a\x1b(Bb"}, {{"a\x1b(Bb", none}}},
        {"esc at a line's end shows", {"a\x1b", "[31mb"}, {{"a\x1b\n[31mb", none}}},
        {"sequence across lines", {"a\x1b[3", "1mb"}, {{"a\n", none}, {"b", Fg(1)}}},
        {"colour carries to the next line",
         {"\x1b[32mg", "h"},
         {{"g", Fg(2)}, {"\n", none}, {"h", Fg(2)}}},
        {"sequence cut short by a control", {"\x1b[31\x01x"}, {{"\x01x", none}}},
        {"colour out of range ignored", {"\x1b[38;5;300mX\x1b[38;2;1;2;256mY"}, {{"XY", none}}},
        {"overlong sequence hidden, not applied",
         {"\x1b[" + std::string(100, '1') + "mX"},
         {{"X", none}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Parse(c.lines), c.shown) << c.name;
}

// Skipping many lines at once must leave the state that parsing them one
// by one leaves, for any bytes: sequences across line ends, an ESC at a
// line's end with '[' on the next, sequences cut short, overlong ones, and
// text dense with sequences, which skipping passes over from its last reset.
TEST(AnsiSgr, SkippingLinesAtOnceEqualsOneByOne) {
    const std::string pieces[] = {"\x1b",
                                  "[",
                                  "3",
                                  "1",
                                  ";",
                                  "m",
                                  "\r",
                                  "\n",
                                  "\r\n",
                                  "a",
                                  "?",
                                  " ",
                                  "5",
                                  ":",
                                  "\x01",
                                  "\x80",
                                  "\x1b[",
                                  "38;2;1;2;3m",
                                  std::string(70, '1'),
                                  "\x1b[m",
                                  "\x1b[m\x1b[m\x1b[m\x1b[m"};
    TSeededRandom pick(2024);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const uint32_t count = pick.Next(round % 3 == 0 ? 400 : 60);
        for (uint32_t k = 0; k < count; ++k)
            text += pieces[pick.Next(std::size(pieces))];

        TAnsiState atOnce, oneByOne;
        // Some rounds begin inside a sequence left by earlier lines.
        if (round % 4 == 0) {
            SkipAnsiLine("\x1b[1;3", atOnce);
            SkipAnsiLine("\x1b[1;3", oneByOne);
        }
        SkipAnsiLines(text, atOnce);
        size_t start = 0;
        std::vector<TStyledRun> runs;
        for (size_t i = 0; i <= text.size(); ++i)
            if (i == text.size() || text[i] == '\r' || text[i] == '\n') {
                ParseAnsiLine(std::string_view(text).substr(start, i - start), oneByOne, runs);
                start = i + 1;
            }

        const auto where = [&] { return "round " + std::to_string(round); };
        ASSERT_EQ(atOnce.Style, oneByOne.Style) << where();
        ASSERT_EQ(atOnce.InSequence, oneByOne.InSequence) << where();
        ASSERT_EQ(atOnce.NotSgr, oneByOne.NotSgr) << where();
        ASSERT_EQ(std::string_view(atOnce.Parameters, atOnce.ParameterLength),
                  std::string_view(oneByOne.Parameters, oneByOne.ParameterLength))
            << where();
    }
}

// A plain model of the escape rules, a byte at a time, written apart from
// the parser: where sequences begin and end, which bytes show, and in
// which style. The SGR arithmetic is left to the parser on one whole
// sequence; the table above checks that.
struct TReferenceAnsi {
    TTextStyle Style;
    bool InSequence = false;
    bool NotSgr = false;
    std::string Parameters;

    // Each shown byte of a line: its offset and style.
    std::vector<std::pair<size_t, TTextStyle>> Line(std::string_view bytes) {
        std::vector<std::pair<size_t, TTextStyle>> shown;
        for (size_t i = 0; i < bytes.size(); ++i) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            if (InSequence) {
                if (b >= 0x30 && b <= 0x3F) {
                    if (b >= 0x3C && Parameters.empty())
                        NotSgr = true;
                    if (Parameters.size() < TAnsiState::MaxParameters)
                        Parameters += static_cast<char>(b);
                    else
                        NotSgr = true;
                    continue;
                }
                if (b >= 0x20 && b <= 0x2F) {
                    NotSgr = true;
                    continue;
                }
                const bool final = b >= 0x40 && b <= 0x7E;
                if (b == 'm' && !NotSgr) {
                    TAnsiState one;
                    one.Style = Style;
                    std::vector<TStyledRun> none;
                    ParseAnsiLine("\x1b[" + Parameters + "m", one, none);
                    Style = one.Style;
                }
                InSequence = NotSgr = false;
                Parameters.clear();
                if (final)
                    continue;
                // The byte that cut the sequence short is text.
            }
            if (b == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
                InSequence = true;
                ++i;
                continue;
            }
            shown.push_back({i, Style});
        }
        return shown;
    }
};

void ExpectSameState(const TAnsiState& state, const TReferenceAnsi& reference,
                     const std::string& where) {
    EXPECT_EQ(state.Style, reference.Style) << where;
    EXPECT_EQ(state.InSequence, reference.InSequence) << where;
    EXPECT_EQ(state.NotSgr, reference.NotSgr) << where;
    EXPECT_EQ(std::string_view(state.Parameters, state.ParameterLength), reference.Parameters)
        << where;
}

// ASCII text as the console splits it: CR, LF and CR LF end a line, a line
// that reaches the cap wraps, and a line end right after a wrap ends the
// wrapped line. The last line may be unfinished.
std::vector<std::string> ReferenceLines(std::string_view text, bool& wrapped) {
    std::vector<std::string> lines;
    std::string line;
    bool afterWrap = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            if (!afterWrap)
                lines.push_back(line);
            line.clear();
            afterWrap = false;
            continue;
        }
        afterWrap = false;
        line += c;
        if (line.size() == TConsoleLines::MaxLineBytes) {
            lines.push_back(line);
            line.clear();
            afterWrap = wrapped = true;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// Bytes dense in escape sequences, handed to the console list in chunks cut
// at random points, with trims that drop lines one by one and whole
// refreshes passed over at once: the state before the first line kept and
// every kept line's shown bytes and styles must be those of the model run
// over the whole stream.
TEST(AnsiSgr, StreamInChunksMatchesAPlainModel) {
    const std::string pieces[] = {
        "\x1b", "[", "0", "1", "3",    "4",  "5",  "8",    "9",     ";",     "m",     "m",     ":",
        "?",    " ", "a", "H", "\x01", "\r", "\n", "\r\n", "\x1b[", "38;5;", "48;2;", "\x1b[m"};
    const TConsoleLines::TLimits limits[] = {{3, 1, SIZE_MAX, SIZE_MAX},
                                             {8, 5, SIZE_MAX, SIZE_MAX},
                                             {50, 20, 9000, 5000},
                                             TConsoleLines::ShortScrollback};
    TSeededRandom pick(21);
    for (int round = 0; round < 400; ++round) {
        // Every fourth round has few line ends, so lines reach the cap.
        const bool longLines = round % 4 == 3;
        std::string text;
        const uint32_t count = longLines ? 2000 + pick.Next(6000) : pick.Next(3000);
        for (uint32_t k = 0; k < count; ++k) {
            const std::string& piece = pieces[pick.Next(std::size(pieces))];
            if (longLines && (piece[0] == '\r' || piece[0] == '\n') && pick.Next(40) != 0)
                continue;
            text += piece;
        }
        const std::string where = "round " + std::to_string(round);

        TConsoleLines lines;
        lines.SetLimits(limits[round % std::size(limits)]);
        std::string pending;
        for (size_t at = 0; at < text.size();) {
            const size_t length = 1 + pick.Next(pick.Next(2) ? 16 : 6000);
            pending.append(text, at, length);
            at += length;
            if (pick.Next(3) == 0) {
                lines.AbsorbCompleteLines(pending);
            } else {
                lines.Append(pending);
                pending.clear();
            }
        }
        lines.Append(pending);

        bool wrapped = false;
        const std::vector<std::string> all = ReferenceLines(text, wrapped);
        ASSERT_LE(lines.Count(), all.size()) << where;
        const size_t dropped = all.size() - lines.Count();
        TReferenceAnsi reference;
        for (size_t k = 0; k < dropped; ++k)
            reference.Line(all[k]);
        ExpectSameState(lines.AnsiStateAtFront(), reference, where + ", at the front");

        TAnsiState state = lines.AnsiStateAtFront();
        for (size_t k = 0; k < lines.Count(); ++k) {
            ASSERT_EQ(lines[k], all[dropped + k]) << where << ", line " << k;
            std::vector<TStyledRun> runs;
            ParseAnsiLine(lines[k], state, runs);
            std::vector<std::pair<size_t, TTextStyle>> shown;
            for (const TStyledRun& run : runs)
                for (size_t b = run.Offset; b < run.Offset + run.Length; ++b)
                    shown.push_back({b, run.Style});
            ASSERT_EQ(shown, reference.Line(all[dropped + k])) << where << ", line " << k;
        }
        ExpectSameState(state, reference, where + ", after the last line");

        // Without wraps the whole stream can be passed over at once.
        if (!wrapped) {
            TAnsiState atOnce;
            SkipAnsiLines(text, atOnce);
            ExpectSameState(atOnce, reference, where + ", all at once");
        }
        if (HasFailure())
            return;
    }
}

} // namespace
