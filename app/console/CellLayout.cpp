/*
 * Counts each block's rows with CountRows and stores the count in the block, from which block
 * heights and the document size are then read. A grid change or the base layout's update signal
 * recounts the whole text, an edit just the blocks it touched. Both end by calling Changed, when
 * one is set.
 */
#include "CellLayout.h"

#include "CellGrid.h"

#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

TCellLayout::TCellLayout(QTextDocument* document)
    : QPlainTextDocumentLayout(document), Rows(document->lineCount()) {
    // The base layout announces a reset of every block's rows (a width or
    // wrap mode set on the pane) only by this signal.
    connect(this, &QAbstractTextDocumentLayout::update, this, [this] { LayOutAll(); });
}

void TCellLayout::SetGrid(int columns, qreal rowHeight) {
    columns = std::max(columns, 1);
    if (columns == GridColumns && rowHeight == GridRowHeight)
        return;
    GridColumns = columns;
    GridRowHeight = rowHeight;
    LayOutAll();
}

void TCellLayout::LayOutAll() {
    const QTextDocument& text = *document();
    LayOut(text.firstBlock(), text.lastBlock());
    Rows = text.lineCount();
    if (Changed)
        Changed(true);
}

void TCellLayout::LayOut(QTextBlock first, const QTextBlock& last) {
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        const int rows = CountRows(block.text(), GridColumns);
        if (block.lineCount() != rows)
            block.setLineCount(rows);
        if (block == last)
            break;
    }
}

void TCellLayout::documentChanged(int from, int /*charsRemoved*/, int charsAdded) {
    const QTextDocument& text = *document();
    const QTextBlock first = text.findBlock(from);
    QTextBlock last = text.findBlock(from + charsAdded);
    // findBlock gives an invalid block for a position past the end of the text; the last block
    // then bounds the pass.
    if (!last.isValid())
        last = text.lastBlock();
    LayOut(first, last);
    // Rows still holds the count from before the edit, so it is compared first and overwritten
    // after.
    const bool rowsChanged = text.lineCount() != Rows;
    Rows = text.lineCount();
    if (Changed)
        Changed(rowsChanged);
}

QRectF TCellLayout::blockBoundingRect(const QTextBlock& block) const {
    if (!block.isValid())
        return {};
    return {0, 0, 0, std::max(block.lineCount(), 1) * GridRowHeight};
}

QSizeF TCellLayout::documentSize() const {
    return {0, static_cast<qreal>(document()->lineCount())};
}
