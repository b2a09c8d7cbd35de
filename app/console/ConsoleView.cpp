#include "ConsoleView.h"

#include "ConsoleText.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {
QString DisplayLines(const TConsoleLines& lines, size_t from) {
    QString text;
    for (size_t i = from; i < lines.Count(); ++i) {
        text += ConsoleDisplayText(lines[i]);
        text += QChar('\n');
    }
    return text;
}
} // namespace

void ShowConsoleChange(QPlainTextEdit& pane, const TConsoleLines& lines,
                       TConsoleLines::TChange change) {
    QTextDocument& document = *pane.document();
    // Every line ends in LF, so the pane holds one empty block after them.
    const size_t shownBefore = static_cast<size_t>(document.blockCount()) - 1;
    const size_t expectedBefore = lines.Count() - change.AddedKept + change.DroppedOld;
    const bool inStep = expectedBefore == 0 ? document.isEmpty()
                                            : shownBefore == expectedBefore &&
                                                  document.lastBlock().text().isEmpty();

    // Replacing the whole text is far cheaper than editing block by block
    // once most of the lines change, as under a stream.
    const bool mostlyNew = 2 * change.AddedKept > lines.Count();
    if (!inStep || mostlyNew) {
        pane.setPlainText(DisplayLines(lines, 0));
    } else {
        QTextCursor cursor(&document);
        cursor.beginEditBlock();
        if (change.DroppedOld > 0) {
            cursor.movePosition(QTextCursor::Start);
            cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor,
                                static_cast<int>(change.DroppedOld));
            cursor.removeSelectedText();
        }
        if (change.LastShownChanged) {
            // The unfinished line the pane shows last is completed in place.
            const size_t last = lines.Count() - change.AddedKept - 1;
            const QTextBlock block = document.findBlockByNumber(static_cast<int>(last));
            cursor.setPosition(block.position());
            cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
            cursor.insertText(ConsoleDisplayText(lines[last]));
        }
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(DisplayLines(lines, lines.Count() - change.AddedKept));
        cursor.endEditBlock();
    }
    // The caret at the end brings the newest line into view.
    pane.moveCursor(QTextCursor::End);
    QScrollBar* bar = pane.verticalScrollBar();
    bar->setValue(bar->maximum());
}
