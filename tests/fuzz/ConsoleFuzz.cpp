// Random byte streams, cut into random reads, early absorbs and refreshes,
// go through the console lines, the display conversion and the pane update
// under changing view options. After every refresh the pane must hold
// exactly one line per console line, each equal to the reference, and the
// lines must be the newest lines of the whole stream: nothing lost but
// what the trim drops.
//
// Input: a list of steps, each one byte `op` and what it needs:
//   op % 4 == 0: a read of op / 4 bytes (0..63), which follow;
//   op % 4 == 1: the last read again, 8 * (op / 4) times, as one read, to
//                reach the line cap and the trim with small inputs;
//   op % 4 == 2: an early absorb of the pending bytes;
//   op % 4 == 3: a refresh; bits of op / 4 first switch hex (1),
//                timestamps (2), colours (4), following (8), a long
//                list (16), which takes whole lines in unsplit, and the
//                pane's width (32).
//
// The pane lays its text on a grid of cells: after every refresh each line
// must take the rows its text takes, however the edits came, and the
// layout must have said so whenever the rows changed.

#include "CellGrid.h"
#include "CellLayout.h"
#include "ConsoleLines.h"
#include "ConsolePane.h"
#include "ConsoleReference.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
// The whole stream stays small enough for the reference to follow it.
constexpr size_t StreamLimit = 64 * 1024;
constexpr int64_t FirstReadMs = 1700000000000;
// Longer than the usual list, as Long scrollback is, and short enough for
// the reference to follow.
constexpr TConsoleLines::TLimits LongList{960, 600, SIZE_MAX, SIZE_MAX};

QPlainTextEdit* Pane = nullptr;
TCellLayout* Layout = nullptr;
// The rows the layout last said the text takes.
int ToldRows = 0;
// Narrow, so that lines wrap often; the second is switched to.
constexpr int Columns[] = {7, 13};

[[noreturn]] void Fail(const char* what, size_t line, const QString& got, const QString& wanted) {
    qsizetype at = 0;
    while (at < got.size() && at < wanted.size() && got[at] == wanted[at])
        ++at;
    const qsizetype from = std::max<qsizetype>(0, at - 20);
    std::fprintf(stderr, "%s (line %zu, from character %lld)\n  got:    %s\n  wanted: %s\n", what,
                 line, static_cast<long long>(from), qPrintable(got.mid(from, 80)),
                 qPrintable(wanted.mid(from, 80)));
    std::abort();
}

// Every read of the input: where it starts in the stream, and its time.
struct TStream {
    std::string Bytes;
    std::vector<TReadMark> Reads;
    int64_t TimeAt(size_t offset) const {
        const auto after = std::upper_bound(
            Reads.begin(), Reads.end(), offset,
            [](size_t value, const TReadMark& read) { return value < read.Offset; });
        return after == Reads.begin() ? Reads.front().TimeMs : std::prev(after)->TimeMs;
    }
};

void Check(const TConsoleLines& lines, const TReferenceLines& reference, const TStream& stream,
           const TConsoleOptions& options) {
    const size_t count = lines.Count();
    if (count > lines.Limits().Lines || count > reference.Count())
        Fail("too many lines", count, {}, {});
    // Either list keeps at least the usual list's newest lines; a long one
    // just turned on holds no more than the usual one did.
    if (count < std::min(reference.Count(), TConsoleLines::LinesAfterTrim))
        Fail("lines lost", count, {}, {});
    // Line i of the console is this far from the end of the stream's lines.
    const auto wanted = [&](size_t i) -> const TReferenceLine& {
        return reference.FromEnd(count - 1 - i);
    };
    for (size_t i = 0; i < count; ++i) {
        if (lines[i] != wanted(i).Bytes || lines.LineEnd(i) != wanted(i).End)
            Fail("line differs from the stream", i,
                 QString::fromLatin1(std::string(lines[i]) + std::string(lines.LineEnd(i))),
                 QString::fromLatin1(wanted(i).Bytes + wanted(i).End));
        if (lines.TimeMs(i) != stream.TimeAt(wanted(i).Start))
            Fail("line time differs from its first byte's read", i,
                 QString::number(lines.TimeMs(i)), QString::number(stream.TimeAt(wanted(i).Start)));
    }

    // Escape sequences run on from the lines before the first shown.
    bool inSequence = reference.InSequenceBeforeHeld();
    for (size_t back = reference.Held(); back-- > count;)
        ReferenceWithoutEscapes(reference.FromEnd(back).Bytes, inSequence);

    const QTextDocument& document = *Pane->document();
    if (static_cast<size_t>(document.blockCount()) != count + 1 ||
        !document.lastBlock().text().isEmpty())
        Fail("pane does not hold one line per console line", count, {}, {});
    const TReferenceOptions look{options.Hex, options.Timestamps, options.AnsiColours};
    QTextBlock block = document.firstBlock();
    for (size_t i = 0; i < count; ++i, block = block.next()) {
        const QString shown =
            ReferenceRender(wanted(i), look, stream.TimeAt(wanted(i).Start), inSequence);
        if (block.text() != shown)
            Fail("pane line differs from the reference", i, block.text(), shown);
    }
    int rows = 0;
    for (block = document.firstBlock(); block.isValid(); block = block.next()) {
        const int wanted = CountRows(block.text(), Layout->Columns());
        if (block.lineCount() != wanted)
            Fail("line takes other rows than its text", static_cast<size_t>(block.blockNumber()),
                 QString::number(block.lineCount()), QString::number(wanted));
        rows += wanted;
    }
    if (document.lineCount() != rows || ToldRows != rows)
        Fail("rows of the text not told", 0, QString::number(ToldRows), QString::number(rows));
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication application(*argc, *argv);
    Pane = new QPlainTextEdit;
    auto* text = new QTextDocument(Pane);
    Layout = new TCellLayout(text);
    text->setDocumentLayout(Layout);
    Pane->setDocument(text);
    Layout->Changed = [text](bool rowsChanged) {
        if (!rowsChanged && text->lineCount() != ToldRows)
            Fail("rows changed untold", 0, QString::number(ToldRows),
                 QString::number(text->lineCount()));
        ToldRows = text->lineCount();
    };
    ToldRows = text->lineCount();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TConsoleLines lines;
    TReferenceLines reference;
    Pane->clear();
    Layout->SetGrid(Columns[0], 16);
    TConsolePane console(*Pane, lines);
    TConsoleOptions options;
    TStream stream;
    std::string pending, lastRead;
    std::vector<TReadMark> pendingReads;
    const auto read = [&](const std::string& bytes) {
        const int64_t time = FirstReadMs + 7 * static_cast<int64_t>(stream.Reads.size());
        stream.Reads.push_back({stream.Bytes.size(), time});
        pendingReads.push_back({pending.size(), time});
        stream.Bytes += bytes;
        pending += bytes;
    };
    const auto refresh = [&] {
        lines.Append(pending, pendingReads);
        pending.clear();
        pendingReads.clear();
        console.Show(lines.TakeChange());
        // Following a long list, the pane may hold only the newest lines
        // until the user looks back: as a look back does, bring in the rest.
        if (!console.ShowsWhole())
            console.ShowWhole();
        // As the window's tick does: the pane's updates post events (its
        // scroll bar's range among them) that would pile up undelivered
        // from one input to the next, some 1 to 5 KB a run.
        QCoreApplication::sendPostedEvents();
        reference.Update(stream.Bytes);
        Check(lines, reference, stream, options);
    };
    size_t i = 0;
    while (i < size && stream.Bytes.size() < StreamLimit) {
        const uint8_t op = data[i++];
        const size_t arg = op / 4;
        switch (op % 4) {
        case 0:
            lastRead.assign(reinterpret_cast<const char*>(data + i), std::min(arg, size - i));
            i += lastRead.size();
            read(lastRead);
            break;
        case 1: {
            std::string repeated;
            for (size_t k = 0; k < 8 * arg && stream.Bytes.size() + repeated.size() < StreamLimit;
                 ++k)
                repeated += lastRead;
            read(repeated);
            break;
        }
        case 2:
            lines.AbsorbCompleteLines(pending, pendingReads);
            break;
        default:
            options.Hex ^= (arg & 1) != 0;
            options.Timestamps ^= (arg & 2) != 0;
            options.AnsiColours ^= (arg & 4) != 0;
            options.FollowNewData ^= (arg & 8) != 0;
            if ((arg & 16) != 0)
                lines.SetLimits(lines.Limits().Lines == LongList.Lines
                                    ? TConsoleLines::ShortScrollback
                                    : LongList);
            if ((arg & 32) != 0)
                Layout->SetGrid(Layout->Columns() == Columns[0] ? Columns[1] : Columns[0], 16);
            console.SetOptions(options);
            refresh();
            break;
        }
    }
    refresh();
    return 0;
}
