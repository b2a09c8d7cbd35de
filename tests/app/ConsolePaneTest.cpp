// The pane under the view options: what each option shows, colours (and
// their formats bounded under ever new ones), the view holding still or
// following, and the text for copying and saving.

#include "ConsolePane.h"
#include "ConsoleEdit.h"

#include "SeededRandom.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

// The window's pane; tells which line is at the top of the view.
class TestPane : public TConsoleEdit {
  public:
    TestPane() {
        resize(400, 300);
        show();
    }
    QString FirstVisibleLine() const {
        return document()->findBlockByLineNumber(verticalScrollBar()->value()).text();
    }
};

// Times shown in UTC, so the expected texts hold on any machine.
class UtcClock {
  public:
    UtcClock() {
        if (const char* tz = std::getenv("TZ"))
            Saved = tz;
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    ~UtcClock() {
        if (Saved)
            setenv("TZ", Saved->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    std::optional<std::string> Saved;
};

struct Read {
    std::string Bytes;
    int64_t TimeMs;
};

// 2023-11-14 22:13:20.123 UTC
constexpr int64_t T0 = 1700000000123;

QString Hex(char32_t cp) {
    return QString(QChar(static_cast<char16_t>(cp)));
}

// A hex view row: the hex column at its one width, two spaces, the text.
QString Row(const QString& hex, const QString& text) {
    return hex.leftJustified(47) + "  " + text;
}

TEST(ConsolePane, ShowsStreamsUnderTheViewOptions) {
    UtcClock utc;
    TConsoleOptions hex, timestamps, colours, all;
    hex.Hex = true;
    timestamps.Timestamps = true;
    colours.AnsiColours = true;
    all.Hex = all.Timestamps = all.AnsiColours = true;
    const QString cr = Hex(0x240D), lf = Hex(0x240A), esc = Hex(0x241B);
    const struct {
        const char* name;
        TConsoleOptions options;
        std::vector<std::vector<Read>> refreshes; // the reads each refresh brings
        QString shown;
    } cases[] = {
        {"plain", {}, {{{"AT\r\nOK\r\n", T0}}}, "AT\nOK\n"},
        {"hex of cr lf runs",
         hex,
         {{{"AT\r\n\r\n\r\n", T0}}},
         Row("41 54 0D 0A", "AT" + cr + lf) + "\n" + Row("0D 0A", cr + lf) + "\n" +
             Row("0D 0A", cr + lf) + "\n"},
        {"hex of lone cr and lf",
         hex,
         {{{"a\rb\n\n", T0}}},
         Row("61 0D", "a" + cr) + "\n" + Row("62 0A", "b" + lf) + "\n" + Row("0A", lf) + "\n"},
        {"hex of an unfinished line", hex, {{{"ab", T0}}}, Row("61 62", "ab") + "\n"},
        {"hex completes a cr lf split by a refresh",
         hex,
         {{{"a\r", T0}}, {{"\n", T0}}},
         Row("61 0D 0A", "a" + cr + lf) + "\n"},
        {"timestamps across two reads 100 ms apart",
         timestamps,
         {{{"one\r\n", T0}, {"two\r\n", T0 + 100}}},
         "22:13:20.123 one\n22:13:20.223 two\n"},
        {"a line keeps the time of its first byte across refreshes",
         timestamps,
         {{{"par", T0}}, {{"t\r\nnext\r\n", T0 + 2500}}},
         "22:13:20.123 part\n22:13:22.623 next\n"},
        {"sgr split across reads",
         colours,
         {{{"\x1b[3", T0}, {"1mred\x1b[0m ok\r\n", T0}}},
         "red ok\n"},
        {"sgr split across refreshes",
         colours,
         {{{"\x1b[3", T0}}, {{"1mred\x1b[0m ok\r\n", T0}}},
         "red ok\n"},
        {"colours off shows every byte",
         {},
         {{{"\x1b[31mred\x1b[0m\r\n", T0}}},
         esc + "[31mred" + esc + "[0m\n"},
        {"everything on",
         all,
         {{{"\x1b[1mA\r\n", T0}}},
         "22:13:20.123 " + Row("1B 5B 31 6D 41 0D 0A", "A" + cr + lf) + "\n"},
    };
    for (const auto& c : cases) {
        QPlainTextEdit pane;
        TConsoleLines lines;
        TConsolePane console(pane, lines);
        console.SetOptions(c.options);
        for (const std::vector<Read>& refresh : c.refreshes) {
            std::string bytes;
            std::vector<TReadMark> marks;
            for (const Read& read : refresh) {
                marks.push_back({bytes.size(), read.TimeMs});
                bytes += read.Bytes;
            }
            lines.Append(bytes, marks);
            console.Show(lines.TakeChange());
        }
        EXPECT_EQ(console.DisplayedText(), c.shown) << c.name;
        EXPECT_EQ(pane.toPlainText(), c.shown) << c.name;
    }
}

QColor ForegroundAt(const QPlainTextEdit& pane, int position) {
    QTextCursor cursor(pane.document());
    cursor.setPosition(position + 1); // the format of the character before
    return cursor.charFormat().foreground().color();
}

TEST(ConsolePane, SgrColoursTheTextAfterIt) {
    QPlainTextEdit pane;
    TConsoleLines lines;
    TConsolePane console(pane, lines);
    TConsoleOptions colours;
    colours.AnsiColours = true;
    console.SetOptions(colours);
    // Split inside the sequence by a refresh; the colour holds into the
    // next line; bright, 256 and true colour.
    lines.Append("a\x1b[3");
    console.Show(lines.TakeChange());
    lines.Append("1mred\r\nstill\x1b[0m plain \x1b[92mG\x1b[38;5;21mB\x1b[38;2;1;2;3mC\x1b[0m\r\n");
    console.Show(lines.TakeChange());
    ASSERT_EQ(console.DisplayedText(), "ared\nstill plain GBC\n");
    const QColor none = ForegroundAt(pane, 0);
    EXPECT_EQ(ForegroundAt(pane, 1), QColor(205, 0, 0));  // r
    EXPECT_EQ(ForegroundAt(pane, 5), QColor(205, 0, 0));  // s of "still"
    EXPECT_EQ(ForegroundAt(pane, 11), none);              // p of "plain"
    EXPECT_EQ(ForegroundAt(pane, 17), QColor(0, 255, 0)); // G
    EXPECT_EQ(ForegroundAt(pane, 18), QColor(0, 0, 255)); // B
    EXPECT_EQ(ForegroundAt(pane, 19), QColor(1, 2, 3));   // C

    // New lines after coloured text start in the pane's own colour.
    lines.Append("after\r\n");
    console.Show(lines.TakeChange());
    EXPECT_EQ(ForegroundAt(pane, 21), none);
}

TEST(ConsolePane, TogglingAnOptionShowsTheHeldLinesAnew) {
    QPlainTextEdit pane;
    TConsoleLines lines;
    TConsolePane console(pane, lines);
    lines.Append("\x1b[31mA\r\nB");
    console.Show(lines.TakeChange());
    const QString plain = console.DisplayedText();
    TConsoleOptions options;
    options.Hex = true;
    console.SetOptions(options);
    EXPECT_EQ(console.DisplayedText(),
              Row("1B 5B 33 31 6D 41 0D 0A", Hex(0x241B) + "[31mA" + Hex(0x240D) + Hex(0x240A)) +
                  "\n" + Row("42", "B") + "\n");
    options.Hex = false;
    options.AnsiColours = true;
    console.SetOptions(options);
    EXPECT_EQ(console.DisplayedText(), "A\nB\n");
    EXPECT_EQ(ForegroundAt(pane, 2), QColor(205, 0, 0)); // B is still red
    options.AnsiColours = false;
    console.SetOptions(options);
    EXPECT_EQ(console.DisplayedText(), plain);
}

// Hex view of long lines: rows of 16 bytes with the text beside each, the
// text columns lined up, a character shown in the row where it begins, the
// timestamp on the first row only; the console line stays one pane line.
TEST(ConsolePane, HexShowsLongLinesInRowsOfSixteen) {
    UtcClock utc;
    const QString cr = Hex(0x240D), lf = Hex(0x240A);
    const QString pad(13, ' '); // past "22:13:20.123 "
    const struct {
        const char* name;
        std::string bytes;
        bool timestamps;
        QString shown;
    } cases[] = {
        {"sixteen bytes, line end included, are one row", "0123456789abcd\r\n", false,
         Row("30 31 32 33 34 35 36 37 38 39 61 62 63 64 0D 0A", "0123456789abcd" + cr + lf)},
        {"the line end starts the second row", "0123456789abcdef\r\n", false,
         Row("30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66", "0123456789abcdef") + "\n" +
             Row("0D 0A", cr + lf)},
        {"binary without line ends, timestamps on the first row",
         std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0b\x0c\x0e\x0f\x10\x11"
                     "ABC",
                     19),
         true,
         "22:13:20.123 " +
             Row("00 01 02 03 04 05 06 07 08 09 0B 0C 0E 0F 10 11",
                 [] {
                     QString t;
                     for (char16_t c : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 14, 15, 16, 17})
                         t += c == '\t' ? QChar('\t') : QChar(char16_t(0x2400 + c));
                     return t;
                 }()) +
             "\n" + pad + Row("41 42 43", "ABC")},
        {"a character across rows shows where it begins", "0123456789abcd\xc3\xa9\xe2\x82\xac!\n",
         false,
         Row("30 31 32 33 34 35 36 37 38 39 61 62 63 64 C3 A9",
             QString::fromUtf8("0123456789abcd\xc3\xa9")) +
             "\n" + Row("E2 82 AC 21 0A", QString::fromUtf8("\xe2\x82\xac!") + lf)},
        {"three bytes of a four-byte character", "0123456789abcde\xf0\x9f\x98\x80", false,
         Row("30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 F0",
             QString::fromUtf8("0123456789abcde\xf0\x9f\x98\x80")) +
             "\n" + Row("9F 98 80", "")},
    };
    for (const auto& c : cases) {
        QPlainTextEdit pane;
        TConsoleLines lines;
        TConsolePane console(pane, lines);
        TConsoleOptions options;
        options.Hex = true;
        options.Timestamps = c.timestamps;
        console.SetOptions(options);
        const TReadMark mark{0, T0};
        lines.Append(c.bytes, {&mark, 1});
        console.Show(lines.TakeChange());
        EXPECT_EQ(console.DisplayedText().toStdString(), (c.shown + "\n").toStdString()) << c.name;
        EXPECT_EQ(pane.document()->blockCount(), 2) << c.name;
    }

    // A 4096-byte run reads as 256 aligned rows, every text at one column.
    QPlainTextEdit pane;
    TConsoleLines lines;
    TConsolePane console(pane, lines);
    TConsoleOptions options;
    options.Hex = true;
    console.SetOptions(options);
    std::string burst;
    for (int i = 0; i < 5000; ++i)
        burst += char('a' + i % 26);
    lines.Append(burst);
    console.Show(lines.TakeChange());
    const QStringList rows = console.DisplayedText().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 256 + 57);
    for (const QString& row : rows) {
        EXPECT_EQ(row.indexOf(QRegularExpression("  [a-z]")), 47) << row.toStdString();
        EXPECT_LE(row.size(), 47 + 2 + 16);
    }
    EXPECT_EQ(pane.document()->blockCount(), 3);
}

// Colours in the hex view: a line of many short coloured runs, sequences
// falling anywhere in its rows, colours its text column as the plain view
// colours its text, character for character.
TEST(ConsolePane, HexColoursEveryRowAsThePlainView) {
    // Each shown character and its colour; in the hex view only the text
    // beside the hex column counts.
    const auto coloured = [](const QPlainTextEdit& pane, bool hex) {
        std::vector<std::pair<QChar, QColor>> shown;
        const QString text = pane.toPlainText();
        int position = 0;
        for (const QString& row : text.split(QRegularExpression("[\n\u2028]"))) {
            for (int k = hex ? 49 : 0; k < row.size(); ++k)
                shown.push_back({row[k], ForegroundAt(pane, position + k)});
            position += static_cast<int>(row.size()) + 1;
        }
        return shown;
    };
    TSeededRandom pick(16);
    for (int round = 0; round < 20; ++round) {
        std::string line;
        while (line.size() < 1500) {
            line += "\x1b[3" + std::to_string(pick.Next(8)) + "m";
            line += std::string(pick.Next(5), char('a' + pick.Next(26)));
        }
        std::vector<std::pair<QChar, QColor>> views[2];
        for (const bool hex : {false, true}) {
            QPlainTextEdit pane;
            TConsoleLines lines;
            TConsolePane console(pane, lines);
            TConsoleOptions options;
            options.AnsiColours = true;
            options.Hex = hex;
            console.SetOptions(options);
            lines.Append(line);
            console.Show(lines.TakeChange());
            views[hex] = coloured(pane, hex);
        }
        ASSERT_FALSE(views[0].empty());
        ASSERT_EQ(views[1], views[0]) << "round " << round;
    }
}

// Following a flood, a long list reaches the pane as its newest lines
// only; the whole list comes in when asked, the view where it was.
TEST(ConsolePane, FollowingAFloodShowsTheNewestLinesUntilTheWholeIsAskedFor) {
    TestPane pane;
    TConsoleLines lines;
    lines.SetLimits(TConsoleLines::LongScrollback);
    TConsolePane console(pane, lines);
    std::string flood;
    for (int i = 0; i < 10000; ++i)
        flood += "line " + std::to_string(i) + "\r\n";
    lines.Append(flood);
    console.Show(lines.TakeChange());
    EXPECT_FALSE(console.ShowsWhole());
    EXPECT_EQ(pane.document()->blockCount(), int(TConsolePane::TailLines) + 1);
    EXPECT_TRUE(console.DisplayedText().endsWith("line 9999\n"));
    QScrollBar* bar = pane.verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());

    // A few more lines while the view follows: still a tail, now ending in
    // them. Showing the whole list here would hold the window for as long
    // as the list is long.
    lines.Append("line 10000\r\n");
    console.Show(lines.TakeChange());
    EXPECT_FALSE(console.ShowsWhole());
    EXPECT_EQ(pane.document()->blockCount(), int(TConsolePane::TailLines) + 1);
    EXPECT_TRUE(console.DisplayedText().endsWith("line 9999\nline 10000\n"));
    EXPECT_EQ(bar->value(), bar->maximum());
    // Edited in step: a line in two parts, then more, and the tail is
    // exactly the list's newest lines.
    const auto newest = [&lines] {
        QString text;
        for (size_t i = lines.Count() - TConsolePane::TailLines; i < lines.Count(); ++i)
            text += QString::fromUtf8(lines[i]) + "\n";
        return text;
    };
    for (const char* part : {"line 10001 first half", ", second half\r\nline 10002\r\n"}) {
        lines.Append(part);
        console.Show(lines.TakeChange());
        EXPECT_FALSE(console.ShowsWhole());
        EXPECT_EQ(console.DisplayedText(), newest()) << part;
    }

    // Another flood, then scrolled up by the user: the line in view stays.
    lines.Append(flood + flood);
    console.Show(lines.TakeChange());
    ASSERT_FALSE(console.ShowsWhole());
    bar->setValue(bar->maximum() - 100);
    const QString top = pane.FirstVisibleLine();
    console.ShowWhole();
    EXPECT_TRUE(console.ShowsWhole());
    EXPECT_EQ(pane.document()->blockCount(), 30004);
    EXPECT_EQ(pane.FirstVisibleLine(), top);
    EXPECT_EQ(console.DisplayedText(), QString::fromStdString(lines.Text()));
}

// The foreground a style gives in the pane, for the colours 31 to 37 and
// none.
QColor ColourAt(const TTextStyle& style) {
    const QColor basic[8] = {{0, 0, 0},   {205, 0, 0},   {0, 205, 0},   {205, 205, 0},
                             {0, 0, 238}, {205, 0, 205}, {0, 205, 205}, {229, 229, 229}};
    return style.Foreground.Kind == TAnsiColour::Default ? QBrush().color()
                                                         : basic[style.Foreground.Index];
}

// Colours through floods the pane follows by their newest lines only: each
// tail starts in the state the whole list leaves before it, whether the
// lines before it were dropped since the last tail or not, with colours
// and sequences running on from line to line.
TEST(ConsolePane, FloodTailsStartInTheColoursOfTheLinesBeforeThem) {
    TestPane pane;
    TConsoleLines lines;
    lines.SetLimits({20000, 15000, SIZE_MAX, SIZE_MAX});
    TConsolePane console(pane, lines);
    TConsoleOptions colours;
    colours.AnsiColours = true;
    console.SetOptions(colours);
    TSeededRandom pick(9);
    // Text first in each line, in the colour carried in; sometimes a
    // sequence cut by the line end.
    const auto flood = [&pick](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += std::string(1 + pick.Next(3), char('a' + pick.Next(26)));
            text += "\x1b[3" + std::to_string(1 + pick.Next(7));
            text += pick.Next(4) == 0 ? "\r\nm" : "mx\r\n";
        }
        return text;
    };
    // The second and third tails begin past the last one's start, the
    // fourth past a trim of the lines before it.
    for (const int count : {3000, 3500, 12000, 20000}) {
        lines.Append(flood(count));
        console.Show(lines.TakeChange());
        ASSERT_FALSE(console.ShowsWhole()) << count;

        const size_t first = lines.Count() - TConsolePane::TailLines;
        TAnsiState ansi = lines.AnsiStateAtFront();
        for (size_t i = 0; i < first; ++i)
            SkipAnsiLine(lines[i], ansi);
        QString expected;
        std::vector<TStyledRange> styles;
        for (size_t i = first; i < lines.Count(); ++i) {
            RenderConsoleLine(lines, i, colours, TControlForm::Pictures, ansi, expected, styles);
            expected += '\n';
        }
        ASSERT_TRUE(pane.toPlainText() == expected) << count;
        std::vector<QColor> colour(static_cast<size_t>(expected.size()), ColourAt({}));
        for (const TStyledRange& range : styles)
            for (qsizetype k = range.Start; k < range.Start + range.Length; ++k)
                colour[static_cast<size_t>(k)] = ColourAt(range.Style);
        int wrong = 0;
        for (qsizetype k = 0; k < expected.size(); ++k)
            if (expected[k] != '\n' &&
                ForegroundAt(pane, static_cast<int>(k)) != colour[static_cast<size_t>(k)])
                ++wrong;
        EXPECT_EQ(wrong, 0) << count;
    }
}

std::string Numbered(int from, int to) {
    std::string text;
    for (int i = from; i < to; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    return text;
}

// Scrolled up, or with following off, the text in view stays while lines
// stream in and the trim drops lines above it; when the trim takes the
// lines in view, the view keeps to the oldest line left.
TEST(ConsolePane, ViewHoldsStillWhileDataStreams) {
    for (const bool followOption : {true, false}) {
        TestPane pane;
        TConsoleLines lines;
        TConsolePane console(pane, lines);
        TConsoleOptions options;
        options.FollowNewData = followOption;
        console.SetOptions(options);
        lines.Append(Numbered(0, 480));
        console.Show(lines.TakeChange());
        QScrollBar* bar = pane.verticalScrollBar();
        if (followOption)
            bar->setValue(bar->maximum() - 5); // the user scrolls up a little
        QString top = pane.FirstVisibleLine();
        int next = 480;
        for (; next < 2480; next += 40) {
            lines.Append(Numbered(next, next + 40));
            bool held = false;
            for (size_t i = 0; i < lines.Count(); ++i)
                held = held || QString::fromUtf8(lines[i]) == top;
            console.Show(lines.TakeChange());
            if (held)
                ASSERT_EQ(pane.FirstVisibleLine(), top) << "up to line " << next;
            else
                ASSERT_EQ(pane.FirstVisibleLine(), QString::fromUtf8(lines[0]));
            top = pane.FirstVisibleLine();
            EXPECT_LT(bar->value(), bar->maximum());
        }
        // Back at the end: following resumes where the option allows.
        bar->setValue(bar->maximum());
        lines.Append(Numbered(next, next + 40));
        console.Show(lines.TakeChange());
        EXPECT_EQ(bar->value() == bar->maximum(), followOption);
        if (!followOption) {
            options.FollowNewData = true;
            console.SetOptions(options);
            EXPECT_EQ(bar->value(), bar->maximum());
        }
    }
}

TEST(ConsolePane, FollowsTheEnd) {
    TestPane pane;
    TConsoleLines lines;
    TConsolePane console(pane, lines);
    QScrollBar* bar = pane.verticalScrollBar();
    for (int i = 0; i < 2000; i += 40) {
        lines.Append(Numbered(i, i + 40) + "open");
        console.Show(lines.TakeChange());
        ASSERT_EQ(bar->value(), bar->maximum()) << i;
    }
    EXPECT_EQ(pane.document()->lastBlock().previous().text(), "open");
}

// Notes every line the pane lays out.
class NotingLayout : public QPlainTextDocumentLayout {
  public:
    using QPlainTextDocumentLayout::QPlainTextDocumentLayout;
    QRectF blockBoundingRect(const QTextBlock& block) const override {
        if (block.layout()->lineCount() == 0)
            LaidOut.push_back(block.text());
        return QPlainTextDocumentLayout::blockBoundingRect(block);
    }
    mutable std::vector<QString> LaidOut;
};

// Laying out a line costs far more than storing it, and at a line's pace
// that cost is most of the window's: a pane that follows lays out about
// what comes into view (the toolkit's scrolling takes a screen more), never
// every line a refresh brings or drops.
TEST(ConsolePane, FollowingLaysOutAboutAScreenPerRefresh) {
    QPlainTextEdit pane;
    pane.resize(400, 300);
    pane.show();
    QTextDocument document;
    auto* layout = new NotingLayout(&document);
    document.setDocumentLayout(layout);
    pane.setDocument(&document);
    TConsoleLines lines;
    TConsolePane console(pane, lines);
    lines.Append(Numbered(0, 480));
    console.Show(lines.TakeChange());
    const int screen = pane.viewport()->height() / QFontMetrics(pane.font()).lineSpacing();
    // Each refresh brings far more lines than the pane shows, and every
    // few the list is cut back, dropping hundreds of lines the pane holds.
    constexpr int Batch = 200;
    for (int next = 480; next < 4480; next += Batch) {
        layout->LaidOut.clear();
        lines.Append(Numbered(next, next + Batch));
        console.Show(lines.TakeChange());
        ASSERT_LE(layout->LaidOut.size(), static_cast<size_t>(3 * screen))
            << "in the refresh of lines " << next << " on, from "
            << layout->LaidOut.front().toStdString() << " to "
            << layout->LaidOut.back().toStdString();
    }
}

TEST(ConsolePane, DisplayedTextIsWhatThePaneShows) {
    QPlainTextEdit pane;
    TConsoleLines lines;
    TConsolePane console(pane, lines);
    // A no-break space stays one; stand-ins stay as shown.
    lines.Append("a\xc2\xa0"
                 "b\r\n\xe2\x80\xa8\r\n");
    console.Show(lines.TakeChange());
    EXPECT_EQ(console.DisplayedText(), QString::fromUtf8("a\xc2\xa0"
                                                         "b\n<U+2028>\n"));
    console.Clear();
    lines.Clear();
    EXPECT_EQ(console.DisplayedText(), "");
    lines.Append("after\r\n");
    console.Show(lines.TakeChange());
    EXPECT_EQ(console.DisplayedText(), "after\n");
}

// A line that begins in a right-to-left script is still laid out from the
// left, as the bytes came, also by the toolkit's own pane.
TEST(ConsolePane, LinesRunLeftToRight) {
    QPlainTextEdit pane;
    TConsoleLines lines;
    TConsolePane console(pane, lines);
    lines.Append("\xd7\x90\xd7\x91 abc\r\n");
    console.Show(lines.TakeChange());
    const QTextBlock block = pane.document()->firstBlock();
    ASSERT_NE(block.layout(), nullptr);
    ASSERT_GT(block.layout()->lineCount(), 0);
    // The first letter received stands left of the "abc" received after it.
    const QTextLine line = block.layout()->lineAt(0);
    EXPECT_LT(line.cursorToX(0), line.cursorToX(3));
}

// Resident memory of this process, in MB.
double ResidentMb() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// The document keeps every character format it has used until its text is
// replaced: a device that sends new true colours for hours must not make
// it grow without end. Here 1,000 lines of five new colours each come per
// refresh, a million colours in all, while the pane keeps at most 800
// lines, so 4,000 colours, in view.
TEST(ConsolePane, AMillionColoursKeepTheFormatTableBounded) {
    QPlainTextEdit pane;
    TConsoleLines lines;
    TConsolePane console(pane, lines);
    TConsoleOptions colours;
    colours.AnsiColours = true;
    console.SetOptions(colours);
    constexpr int Colours = 1'000'000, PerLine = 5, LinesPerRefresh = 200;
    constexpr int ShownColoursAtMost = int(TConsoleLines::LineLimit) * PerLine;
    int colour = 0;
    qsizetype mostFormats = 0;
    double residentAfterWarmUp = 0;
    char sequence[32];
    while (colour < Colours) {
        std::string bytes;
        for (int line = 0; line < LinesPerRefresh; ++line) {
            for (int k = 0; k < PerLine; ++k, ++colour) {
                std::snprintf(sequence, sizeof sequence, "\x1b[38;2;%d;%d;%dm#", colour >> 16,
                              (colour >> 8) & 255, colour & 255);
                bytes += sequence;
            }
            bytes += "\x1b[0m\r\n";
        }
        lines.Append(bytes);
        console.Show(lines.TakeChange());
        mostFormats = std::max(mostFormats, pane.document()->allFormats().size());
        if (colour == Colours / 10)
            residentAfterWarmUp = ResidentMb();
    }
    // What is in view and the headroom, not a format per colour ever seen.
    EXPECT_LT(mostFormats, ShownColoursAtMost + TConsolePane::FormatHeadroom + 100);
    // The last line still shows its own colours.
    const QTextBlock last = pane.document()->lastBlock().previous();
    ASSERT_EQ(last.text(), QString(PerLine, '#'));
    for (int k = 0; k < PerLine; ++k) {
        const int c = Colours - PerLine + k;
        EXPECT_EQ(ForegroundAt(pane, last.position() + k),
                  QColor(c >> 16, (c >> 8) & 255, c & 255));
    }
    const double growth = ResidentMb() - residentAfterWarmUp;
    std::printf("resident memory: %.1f MB after %d colours, %.1f MB more than after %d; "
                "at most %lld formats\n",
                ResidentMb(), Colours, growth, Colours / 10, static_cast<long long>(mostFormats));
#ifndef __SANITIZE_ADDRESS__
    // Kept apart, a million formats took some 300 MB. (The address
    // sanitizer holds freed memory back, so its figures say nothing here.)
    EXPECT_LT(growth, 32.0);
#endif
}

// Showing the lines anew keeps the colours as they were, wherever the
// user's caret stands: replacing the pane's text must not spread the format
// at the caret over the whole text.
TEST(ConsolePane, ShowingAnewKeepsTheColours) {
    QPlainTextEdit pane;
    TConsoleLines lines;
    TConsolePane console(pane, lines);
    TConsoleOptions colours;
    colours.AnsiColours = true;
    console.SetOptions(colours);
    lines.Append("plain \x1b[31mred\x1b[0m plain\r\n");
    console.Show(lines.TakeChange());
    QTextCursor inRed(pane.document());
    inRed.setPosition(8);
    pane.setTextCursor(inRed);
    colours.Timestamps = true;
    console.SetOptions(colours);
    colours.Timestamps = false;
    console.SetOptions(colours);
    ASSERT_EQ(console.DisplayedText(), "plain red plain\n");
    const QColor none = ForegroundAt(pane, 0);
    EXPECT_NE(none, QColor(205, 0, 0));
    EXPECT_EQ(ForegroundAt(pane, 7), QColor(205, 0, 0));
    EXPECT_EQ(ForegroundAt(pane, 14), none);
}

} // namespace
