#include "ConsoleView.h"

#include "ConsoleText.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {
QString DisplayLines(const TConsoleLines& lines, size_t from, TControlForm controls) {
    QString text;
    for (size_t i = from; i < lines.Count(); ++i) {
        text += ConsoleDisplayText(lines[i], controls);
        text += QChar('\n');
    }
    return text;
}

// A place in the pane by line, so it can be found again after lines at the
// top are gone or the whole text was replaced.
struct TLinePlace {
    int Line;
    int Column;
};

TLinePlace PlaceOf(const QTextDocument& document, int position) {
    const QTextBlock block = document.findBlock(position);
    return {block.blockNumber(), position - block.position()};
}

int PositionOf(const QTextDocument& document, TLinePlace place, int droppedLines) {
    const int line = place.Line - droppedLines;
    if (line < 0)
        return 0;
    const QTextBlock block = document.findBlockByNumber(line);
    if (!block.isValid())
        return document.characterCount() - 1;
    return block.position() + std::min(place.Column, block.length() - 1);
}
} // namespace

void ShowConsoleChange(QPlainTextEdit& pane, const TConsoleLines& lines,
                       TConsoleLines::TChange change, TControlForm controls) {
    QTextDocument& document = *pane.document();
    // Nothing is typed into the pane, and an undo history of every refresh
    // would grow for as long as the connection lasts.
    if (document.isUndoRedoEnabled())
        document.setUndoRedoEnabled(false);
    // Every line ends in LF, so the pane holds one empty block after them.
    const size_t shownBefore = static_cast<size_t>(document.blockCount()) - 1;
    const size_t expectedBefore = lines.Count() - change.AddedKept + change.DroppedOld;
    const bool inStep = expectedBefore == 0 ? document.isEmpty()
                                            : shownBefore == expectedBefore &&
                                                  document.lastBlock().text().isEmpty();

    // The user's selection stays on its text: edits must not move it, and
    // a selection at the end must not grow with what is added.
    const QTextCursor before = pane.textCursor();
    const TLinePlace anchor = PlaceOf(document, before.anchor());
    const TLinePlace position = PlaceOf(document, before.position());
    const int dropped = static_cast<int>(change.DroppedOld);

    // Replacing the whole text is far cheaper than editing block by block
    // once most of the lines change, as under a stream.
    const bool mostlyNew = 2 * change.AddedKept > lines.Count();
    if (!inStep || mostlyNew) {
        pane.setPlainText(DisplayLines(lines, 0, controls));
    } else {
        QTextCursor cursor(&document);
        cursor.beginEditBlock();
        if (change.DroppedOld > 0) {
            cursor.movePosition(QTextCursor::Start);
            cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, dropped);
            cursor.removeSelectedText();
        }
        if (change.LastShownChanged) {
            // The unfinished line the pane shows last is completed in place.
            const size_t last = lines.Count() - change.AddedKept - 1;
            const QTextBlock block = document.findBlockByNumber(static_cast<int>(last));
            cursor.setPosition(block.position());
            cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
            cursor.insertText(ConsoleDisplayText(lines[last], controls));
        }
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(DisplayLines(lines, lines.Count() - change.AddedKept, controls));
        cursor.endEditBlock();
    }

    if (inStep) {
        const int newAnchor = PositionOf(document, anchor, dropped);
        const int newPosition = PositionOf(document, position, dropped);
        const QTextCursor now = pane.textCursor();
        if (now.anchor() != newAnchor || now.position() != newPosition) {
            QTextCursor restored(&document);
            restored.setPosition(newAnchor);
            restored.setPosition(newPosition, QTextCursor::KeepAnchor);
            pane.setTextCursor(restored);
        }
    }
    // The view, not the caret, goes to the newest line.
    QScrollBar* bar = pane.verticalScrollBar();
    bar->setValue(bar->maximum());
}
