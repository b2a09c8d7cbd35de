/*
 * Scrolling, painting and mouse selection all work on a grid of equal cells, with the row as the
 * scroll bar's unit. UpdateGrid turns font, pixel ratio and viewport size into columns and a row
 * height for the layout, then sets the bar's range. Painting starts at the row the bar names and
 * draws into an image that is copied to the viewport. The mouse handlers go from a point to a row,
 * a cell and a document position, then move the text cursor. Painting and hit testing use the
 * glyph atlas, so UpdateGrid must have run before them.
 */
#include "ConsoleEdit.h"

#include "CellGrid.h"
#include "CellLayout.h"
#include "CellPainter.h"
#include "GlyphAtlas.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <optional>

TConsoleEdit::TConsoleEdit(QWidget* parent) : QPlainTextEdit(parent) {
    auto* text = new QTextDocument(this);
    text->setDefaultFont(font());
    // The plain-text edit needs a document whose layout is of its own kind, so the layout goes in
    // before setDocument. The document owns the layout, and this pane owns the document.
    Layout = new TCellLayout(text);
    text->setDocumentLayout(Layout);
    setDocument(text);
    Layout->Changed = [this](bool rowsChanged) {
        if (rowsChanged)
            UpdateScrollRange();
        viewport()->update();
    };
    // The toolkit pages by the layouts of the blocks in view, which this
    // pane never makes: the bar's own page step does it here.
    QObject::disconnect(verticalScrollBar(), SIGNAL(actionTriggered(int)), this,
                        SLOT(_q_verticalScrollbarActionTriggered(int)));
    // Every pixel of the viewport is drawn here.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // One row every 50 ms while a drag is held past an edge, 20 rows a second.
    Scroller.setInterval(50);
    connect(&Scroller, &QTimer::timeout, this, [this] { AutoScroll(); });
    TripleClick.setSingleShot(true);
    UpdateGrid();
}

TConsoleEdit::~TConsoleEdit() = default;

int TConsoleEdit::Columns() const {
    return Layout->Columns();
}

// Further down, rows begin at the viewport's very top. Painting and hit testing both ask here, so
// that they agree on where a row lies.
qreal TConsoleEdit::TopMargin() const {
    return verticalScrollBar()->value() == 0 ? document()->documentMargin() : 0;
}

int TConsoleEdit::VisibleRows() const {
    const qreal height = viewport()->height() - document()->documentMargin();
    // A part row at the bottom does not count: 300 usable pixels and rows of 16 give 18. The floor
    // of 1 keeps the page step above 0 in a tiny pane.
    return std::max(1, static_cast<int>(height / Layout->RowHeight()));
}

namespace {
// The row of the document that holds `position`.
int RowOf(const QTextDocument& text, int position, int columns) {
    const QTextBlock block = text.findBlock(position);
    if (!block.isValid())
        return 0;
    const QString line = block.text();
    const std::vector<TCellRow> rows = BreakIntoRows(line, columns);
    const qsizetype at = position - block.position();
    size_t row = 0;
    // Stops on the last row that starts at or before the position: with rows starting at 0, 80 and
    // 160, offset 79 is on row 0 and offset 80 on row 1.
    while (row + 1 < rows.size() && rows[row + 1].Start <= at)
        ++row;
    return block.firstLineNumber() + static_cast<int>(row);
}

// A row of the document: its line, the line's text and where the row lies
// in it.
struct TRowOfLine {
    QTextBlock Block;
    QString Text;
    TCellRow Row{0, 0};
};

TRowOfLine FindRow(const QTextDocument& text, int row, int columns) {
    TRowOfLine found{text.findBlockByLineNumber(row), {}, {0, 0}};
    if (!found.Block.isValid())
        return found;
    found.Text = found.Block.text();
    const std::vector<TCellRow> rows = BreakIntoRows(found.Text, columns);
    const int index = std::max(row - found.Block.firstLineNumber(), 0);
    // A row past the line's end falls on its last row. This needs BreakIntoRows to give at least
    // one row, for an empty line too.
    found.Row = rows[std::min(static_cast<size_t>(index), rows.size() - 1)];
    return found;
}

// The position where a row of the document begins.
int RowStart(const QTextDocument& text, int row, int columns) {
    const TRowOfLine found = FindRow(text, row, columns);
    return found.Block.isValid() ? found.Block.position() + static_cast<int>(found.Row.Start) : 0;
}
} // namespace

void TConsoleEdit::UpdateGrid() {
    const qreal ratio = viewport()->devicePixelRatioF();
    // An atlas is made for one font and one ratio. Only the ratio is compared here, so changeEvent
    // drops the atlas itself when the font changes.
    if (!Glyphs || Glyphs->DevicePixelRatio() != ratio)
        Glyphs = std::make_unique<TGlyphAtlas>(font(), ratio);
    const qreal cell = Glyphs->CellWidth() / ratio;
    const qreal row = Glyphs->RowHeight() / ratio;
    // A margin on the left only: a terminal's cell is a whole pixel or more
    // wider than the font's own advance, and the last column may as well
    // reach the edge.
    const qreal width = viewport()->width() - document()->documentMargin();
    const int columns = std::max(1, static_cast<int>(width / cell));
    if (columns == Layout->Columns() && row == Layout->RowHeight()) {
        UpdateScrollRange();
        return;
    }
    // The view keeps its place: at the end if it was there, else on the
    // character at its top.
    QScrollBar* bar = verticalScrollBar();
    const bool atEnd = bar->value() >= bar->maximum();
    // The top row becomes a character position while the old columns still hold, as SetGrid gives
    // rows new numbers. In one line of 1600 single-cell characters, row 10 at 80 columns begins at
    // 800 and becomes row 20 at 40 columns. The range must be updated before the value is set, or
    // the bar would clamp it to the old maximum.
    const int top = RowStart(*document(), bar->value(), Layout->Columns());
    Layout->SetGrid(columns, row);
    UpdateScrollRange();
    bar->setValue(atEnd ? bar->maximum() : RowOf(*document(), top, columns));
}

void TConsoleEdit::UpdateScrollRange() {
    QScrollBar* bar = verticalScrollBar();
    const int visible = VisibleRows();
    bar->setPageStep(visible);
    bar->setSingleStep(1);
    // The value is the row at the top, so the highest one still fills the view: 100 rows with 18
    // visible give 0 to 82.
    bar->setRange(0, std::max(0, document()->lineCount() - visible));
}

void TConsoleEdit::resizeEvent(QResizeEvent* event) {
    // Not the toolkit's: it would reset every block's rows and lay out the
    // blocks in view.
    QAbstractScrollArea::resizeEvent(event);
    UpdateGrid();
}

void TConsoleEdit::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    UpdateGrid();
}

void TConsoleEdit::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::ApplicationFontChange:
        Glyphs.reset();
        UpdateGrid();
        viewport()->update();
        break;
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::EnabledChange:
        viewport()->update();
        break;
    default:
        break;
    }
}

void TConsoleEdit::scrollContentsBy(int dx, int dy) {
    // The toolkit's pane keeps its top block in step for the places that
    // still ask it (cursorForPosition); the drawing is all done anew here.
    QPlainTextEdit::scrollContentsBy(dx, dy);
    viewport()->update();
}

void TConsoleEdit::DrawPlaceholder() {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const int margin = static_cast<int>(document()->documentMargin());
    painter.drawText(QRectF(viewport()->rect()).adjusted(margin, margin, 0, 0),
                     Qt::AlignTop | Qt::TextWordWrap, placeholderText());
}

void TConsoleEdit::paintEvent(QPaintEvent* event) {
    const qreal ratio = viewport()->devicePixelRatioF();
    if (ratio != Glyphs->DevicePixelRatio())
        UpdateGrid();
    if (document()->isEmpty()) {
        DrawPlaceholder();
        return;
    }
    const QSize size(static_cast<int>(std::ceil(viewport()->width() * ratio)),
                     static_cast<int>(std::ceil(viewport()->height() * ratio)));
    if (Canvas.size() != size) {
        Canvas = QImage(size, QImage::Format_RGB32);
        Canvas.setDevicePixelRatio(ratio);
    }
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    const TCellColours colours{palette().color(QPalette::Text).rgb(),
                               palette().color(QPalette::Base).rgb(),
                               palette().color(group, QPalette::HighlightedText).rgb(),
                               palette().color(group, QPalette::Highlight).rgb()};
    Canvas.fill(colours.Base);
    TCellPainter cells(Canvas, *Glyphs, colours, Layout->Columns(),
                       static_cast<int>(std::lround(document()->documentMargin() * ratio)));
    const int topRow = verticalScrollBar()->value();
    QTextBlock block = document()->findBlockByLineNumber(topRow);
    // The view may begin inside a wrapped line: with topRow 12 and a block whose first row is 10,
    // painting starts at that block's row 2. Later blocks start at row 0, at the height PaintBlock
    // returned.
    int row = topRow - block.firstLineNumber();
    int top = static_cast<int>(std::lround(TopMargin() * ratio));
    const QTextCursor cursor = textCursor();
    const int from = cursor.selectionStart(), to = cursor.selectionEnd();
    for (; block.isValid() && top < Canvas.height(); block = block.next(), row = 0)
        top = cells.PaintBlock(block, row, top, from, to);
    QPainter painter(viewport());
    const QRect exposed = event->rect();
    // The canvas is drawn whole, but only the exposed part is copied; the source rectangle is in
    // device pixels, the target in logical ones.
    painter.drawImage(exposed, Canvas,
                      QRectF(exposed.x() * ratio, exposed.y() * ratio, exposed.width() * ratio,
                             exposed.height() * ratio));
}

int TConsoleEdit::PositionAt(QPoint point) const {
    const QTextDocument& text = *document();
    // Rounding down, not towards zero, puts a point above the viewport on the row before the top
    // one: at value 30 with rows of 16, a y of -5 gives row 29.
    const int row = verticalScrollBar()->value() +
                    static_cast<int>(std::floor((point.y() - TopMargin()) / Layout->RowHeight()));
    if (row < 0)
        return 0;
    // The count includes the final paragraph separator, so the last position is one less.
    if (row >= text.lineCount())
        return text.characterCount() - 1;
    const TRowOfLine found = FindRow(text, row, Layout->Columns());
    const qreal cell = Glyphs->CellWidth() / Glyphs->DevicePixelRatio();
    const qreal x = point.x() - text.documentMargin();
    // Right of the last cell, the row's end stands. Otherwise the first cell whose middle lies
    // right of x wins: with cells 8 pixels wide, column 3 has its middle at 28, so an x of 27
    // lands before it and 28 after it.
    qsizetype at = found.Row.End;
    bool hit = false;
    ForEachCell(found.Text, found.Row, [&](const TCell& c) {
        if (!hit && x < (c.Column + c.Width / 2.0) * cell) {
            at = c.Start;
            hit = true;
        }
    });
    return found.Block.position() + static_cast<int>(at);
}

void TConsoleEdit::SelectTo(int position) {
    QTextCursor cursor = textCursor();
    if (Unit == TUnit::Character) {
        cursor.setPosition(position, QTextCursor::KeepAnchor);
    } else {
        QTextCursor unit(document());
        unit.setPosition(position);
        if (Unit == TUnit::Word) {
            unit.select(QTextCursor::WordUnderCursor);
        } else {
            unit.movePosition(QTextCursor::StartOfBlock);
            unit.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        }
        // The word or line the drag began on stays selected either way, because the anchor goes to
        // its far side. From a word at 10 to 15, a drag into a word at 2 to 6 selects from 15 back
        // to 2, and one into 20 to 25 selects from 10 on to 25.
        if (position < UnitStart) {
            cursor.setPosition(UnitEnd);
            cursor.setPosition(std::min(unit.selectionStart(), position), QTextCursor::KeepAnchor);
        } else {
            cursor.setPosition(UnitStart);
            cursor.setPosition(std::max(unit.selectionEnd(), UnitEnd), QTextCursor::KeepAnchor);
        }
    }
    setTextCursor(cursor);
}

void TConsoleEdit::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    const int position = PositionAt(at);
    QTextCursor cursor = textCursor();
    // A third press, soon after the double click and close to it, takes the whole line and makes
    // it the unit that SelectTo extends from.
    if (TripleClick.isActive() &&
        (at - DoubleClickAt).manhattanLength() < QApplication::startDragDistance()) {
        Unit = TUnit::Line;
        cursor.setPosition(position);
        cursor.movePosition(QTextCursor::StartOfBlock);
        UnitStart = cursor.position();
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        UnitEnd = cursor.position();
    } else {
        Unit = TUnit::Character;
        cursor.setPosition(position, event->modifiers() & Qt::ShiftModifier
                                         ? QTextCursor::KeepAnchor
                                         : QTextCursor::MoveAnchor);
    }
    setTextCursor(cursor);
    Dragging = true;
    LastMouse = at;
}

void TConsoleEdit::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    QTextCursor cursor = textCursor();
    cursor.setPosition(PositionAt(at));
    cursor.select(QTextCursor::WordUnderCursor);
    UnitStart = cursor.selectionStart();
    UnitEnd = cursor.selectionEnd();
    Unit = TUnit::Word;
    setTextCursor(cursor);
    Dragging = true;
    LastMouse = DoubleClickAt = at;
    TripleClick.start(QApplication::doubleClickInterval());
}

void TConsoleEdit::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!Dragging || !(event->buttons() & Qt::LeftButton))
        return;
    LastMouse = event->position().toPoint();
    SelectTo(PositionAt(LastMouse));
    // Past the top or bottom edge the view scrolls on while the button is
    // held, as text views do.
    if (LastMouse.y() < 0 || LastMouse.y() >= viewport()->height())
        Scroller.start();
    else
        Scroller.stop();
}

void TConsoleEdit::AutoScroll() {
    if (!Dragging) {
        Scroller.stop();
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    // The mouse may be still while the text moves under it, so the selection is extended again
    // after the scroll. The bar itself stops the value at either end.
    bar->setValue(bar->value() + (LastMouse.y() < 0 ? -1 : 1));
    SelectTo(PositionAt(LastMouse));
}

void TConsoleEdit::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton || !Dragging)
        return;
    Dragging = false;
    Scroller.stop();
    CopyToSelectionClipboard();
}

void TConsoleEdit::CopyToSelectionClipboard() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection() || !textCursor().hasSelection())
        return;
    // selectedText marks line ends with Unicode separators, so they are turned into plain newlines
    // for other programs.
    QString text = textCursor().selectedText();
    text.replace(QChar::ParagraphSeparator, QChar('\n'));
    text.replace(QChar::LineSeparator, QChar('\n'));
    clipboard->setText(text, QClipboard::Selection);
}

void TConsoleEdit::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Copy) {
        copy();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    // Control is let through but other modifiers are not: Home and Control+Home both go to the
    // top, while Shift+Home is passed on.
    const bool plain = (event->modifiers() & ~Qt::ControlModifier) == Qt::NoModifier;
    std::optional<QAbstractSlider::SliderAction> action;
    if (event->key() == Qt::Key_Home && plain)
        action = QAbstractSlider::SliderToMinimum;
    else if (event->key() == Qt::Key_End && plain)
        action = QAbstractSlider::SliderToMaximum;
    else if (event->key() == Qt::Key_Space)
        action = shift ? QAbstractSlider::SliderPageStepSub : QAbstractSlider::SliderPageStepAdd;
    if (action) {
        verticalScrollBar()->triggerAction(*action);
        return;
    }
    // Up, Down, Page Up and Page Down scroll; the rest goes on to the window.
    QAbstractScrollArea::keyPressEvent(event);
}

// Text composed by an input method must not reach the read-only document.
void TConsoleEdit::inputMethodEvent(QInputMethodEvent* event) {
    event->ignore();
}

void TConsoleEdit::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    // The selection's colours depend on focus, so the whole view is redrawn.
    viewport()->update();
}

void TConsoleEdit::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    viewport()->update();
}
