#pragma once
// The console document's layout on a grid of cells: each block's rows come
// from CellGrid, and nothing is shaped. The toolkit's plain-text layout
// shapes and places every glyph of a block that comes into view, which under
// a stream of random bytes means a font fallback and a shaping run for
// almost every character; here a block costs one pass over its text.
//
// The toolkit's own text layouts stay empty; the view that uses this layout
// draws and hit-tests the cells itself.

#include <QPlainTextDocumentLayout>

#include <functional>

class TCellLayout : public QPlainTextDocumentLayout {
  public:
    explicit TCellLayout(QTextDocument* document);

    // Columns of a row and a row's height in pixels; the whole text is laid
    // out anew when either changes.
    void SetGrid(int columns, qreal rowHeight);
    int Columns() const { return GridColumns; }
    qreal RowHeight() const { return GridRowHeight; }

    // Lays every block out anew: after the toolkit reset the rows (a wrap
    // mode or width set on the pane counts every block as one row).
    void LayOutAll();

    // Called after every change of the text; `rowsChanged` when the text
    // now takes another number of rows.
    std::function<void(bool rowsChanged)> Changed;

    // A block's rows, at no width: to keep the caret in view the toolkit's
    // pane reads the laid-out line of a block whose rectangle is valid, and
    // this layout lays out none.
    QRectF blockBoundingRect(const QTextBlock& block) const override;
    QSizeF documentSize() const override;

  protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

  private:
    // Sets the rows of the blocks from `first` to `last`.
    void LayOut(QTextBlock first, const QTextBlock& last);

    int GridColumns = 80;
    qreal GridRowHeight = 16;
    int Rows; // of the whole text when last told
};
