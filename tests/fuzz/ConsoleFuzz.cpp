// Random byte streams, cut into random reads, early absorbs and refreshes,
// go through the console lines, the display conversion and the pane update.
// After every refresh the pane must hold exactly one line per console line,
// each equal to the reference, and the lines must be the newest lines of
// the whole stream: nothing lost but what the trim drops.
//
// Input: a list of steps, each one byte `op` and what it needs:
//   op % 4 == 0: a read of op / 4 bytes (0..63), which follow;
//   op % 4 == 1: the last read again, 8 * (op / 4) times, to reach the
//                line cap and the trim with small inputs;
//   op % 4 == 2: an early absorb of the pending bytes;
//   op % 4 == 3: a refresh.

#include "ConsoleLines.h"
#include "ConsoleReference.h"
#include "ConsoleView.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
// The whole stream stays small enough for the reference to split it anew
// at every refresh.
constexpr size_t StreamLimit = 64 * 1024;

QPlainTextEdit* Pane = nullptr;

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

void Check(const TConsoleLines& lines, const TReferenceLines& reference) {
    const size_t count = lines.Count();
    if (count > TConsoleLines::LineLimit || count > reference.Count())
        Fail("too many lines", count, {}, {});
    if (count < std::min(reference.Count(), TConsoleLines::LinesAfterTrim))
        Fail("lines lost", count, {}, {});
    // Line i of the console is this far from the end of the stream's lines.
    const auto wanted = [&](size_t i) -> const std::string& {
        return reference.FromEnd(count - 1 - i);
    };
    for (size_t i = 0; i < count; ++i)
        if (lines[i] != wanted(i))
            Fail("line differs from the stream", i, QString::fromLatin1(lines[i]),
                 QString::fromLatin1(wanted(i)));

    const QTextDocument& document = *Pane->document();
    if (static_cast<size_t>(document.blockCount()) != count + 1 ||
        !document.lastBlock().text().isEmpty())
        Fail("pane does not hold one line per console line", count, {}, {});
    QTextBlock block = document.firstBlock();
    for (size_t i = 0; i < count; ++i, block = block.next()) {
        const QString shown = ReferenceDisplay(wanted(i));
        if (block.text() != shown)
            Fail("pane line differs from the reference", i, block.text(), shown);
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication application(*argc, *argv);
    Pane = new QPlainTextEdit;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TConsoleLines lines;
    TReferenceLines reference;
    Pane->clear();
    std::string stream, pending, lastRead;
    size_t i = 0;
    const auto refresh = [&] {
        lines.Append(pending);
        pending.clear();
        ShowConsoleChange(*Pane, lines, lines.TakeChange());
        reference.Update(stream);
        Check(lines, reference);
    };
    while (i < size && stream.size() < StreamLimit) {
        const uint8_t op = data[i++];
        const size_t arg = op / 4;
        switch (op % 4) {
        case 0:
            lastRead.assign(reinterpret_cast<const char*>(data + i), std::min(arg, size - i));
            i += lastRead.size();
            stream += lastRead;
            pending += lastRead;
            break;
        case 1:
            for (size_t k = 0; k < 8 * arg && stream.size() < StreamLimit; ++k) {
                stream += lastRead;
                pending += lastRead;
            }
            break;
        case 2:
            lines.AbsorbCompleteLines(pending);
            break;
        default:
            refresh();
            break;
        }
    }
    refresh();
    return 0;
}
