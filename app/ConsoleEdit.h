#pragma once
// The console pane: a read-only plain-text edit whose text lies on a grid
// of character cells (TCellLayout) and is drawn from masks kept per
// character (TGlyphAtlas), as a terminal draws. The document, the
// selection, finding and copying stay the toolkit's; laying out, drawing,
// scrolling and selecting with the mouse are done here, as the toolkit's
// own would shape every glyph that comes into view.

#include <QImage>
#include <QPlainTextEdit>
#include <QTimer>

#include <memory>

class TCellLayout;
class TGlyphAtlas;

class TConsoleEdit : public QPlainTextEdit {
    Q_OBJECT

  public:
    explicit TConsoleEdit(QWidget* parent = nullptr);
    ~TConsoleEdit() override;

    // The document position nearest to a point of the viewport, between
    // characters.
    int PositionAt(QPoint point) const;
    // Cells in a row, as the pane's width and font give.
    int Columns() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    // What a drag selects: characters, whole words (after a double click)
    // or whole lines (after a triple click).
    enum class TUnit { Character, Word, Line };

    void UpdateGrid();
    void UpdateScrollRange();
    int VisibleRows() const;
    // Above the first row while the view is at the very top, as the
    // toolkit's pane has it.
    qreal TopMargin() const;
    void DrawPlaceholder();
    void SelectTo(int position);
    void AutoScroll();
    void CopyToSelectionClipboard();

    TCellLayout* Layout;
    std::unique_ptr<TGlyphAtlas> Glyphs;
    QImage Canvas;
    bool Dragging = false;
    TUnit Unit = TUnit::Character;
    // The word or line the drag began on.
    int UnitStart = 0, UnitEnd = 0;
    QPoint LastMouse;
    QTimer Scroller;
    QTimer TripleClick;
    QPoint DoubleClickAt;
};
