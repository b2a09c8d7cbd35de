// The console pane on its grid of cells: rows as the layout counts them,
// pixels where the cells say, selecting with the mouse, scrolling with keys
// and the bar, and none of the toolkit's own paths that expect laid-out
// text (paging, keeping the caret in view) failing on it.

#include "ConsoleEdit.h"
#include "CellGrid.h"
#include "CellLayout.h"
#include "ConsolePane.h"
#include "GlyphAtlas.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

QFont ConsoleFont() {
    return QFont("DejaVu Sans Mono", 10);
}

// A shown pane in the console's font and colours.
class Pane : public ::testing::Test {
  protected:
    Pane() {
        Edit.setReadOnly(true);
        Edit.setFont(ConsoleFont());
        QPalette palette = Edit.palette();
        palette.setColor(QPalette::Base, Qt::black);
        palette.setColor(QPalette::Text, QColor(0, 255, 0));
        palette.setColor(QPalette::PlaceholderText, QColor(0, 160, 0));
        Edit.setPalette(palette);
        Edit.resize(400, 300);
        Edit.show();
        QApplication::processEvents();
    }
    QScrollBar& Bar() { return *Edit.verticalScrollBar(); }
    int Rows() const { return Edit.document()->lineCount(); }
    // The pane as it shows, in device pixels.
    QImage Shown() {
        QApplication::processEvents();
        return Edit.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // The middle of the cell at `column` of the viewport's row `row`.
    QPoint CellCentre(int row, int column) {
        const TGlyphAtlas glyphs(Edit.font(), Edit.viewport()->devicePixelRatioF());
        const qreal ratio = glyphs.DevicePixelRatio();
        const qreal top = Bar().value() == 0 ? Edit.document()->documentMargin() : 0;
        return QPoint(static_cast<int>(Edit.document()->documentMargin() +
                                       (column + 0.5) * glyphs.CellWidth() / ratio),
                      static_cast<int>(top + (row + 0.5) * glyphs.RowHeight() / ratio));
    }
    TConsoleEdit Edit;
};

TEST_F(Pane, RowsFollowTheWidthAndEveryEdit) {
    const int columns = Edit.Columns();
    ASSERT_GT(columns, 10);
    const QString full(columns, 'x');
    Edit.setPlainText(full + "\n" + full + full + "y\nshort");
    EXPECT_EQ(Rows(), 1 + 3 + 1);
    QTextCursor cursor(Edit.document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText("\n" + full + full);
    EXPECT_EQ(Rows(), 1 + 3 + 1 + 2);
    cursor.setPosition(0);
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    EXPECT_EQ(Rows(), 3 + 1 + 2);
    // Narrower: the long lines take more rows, and the bar knows.
    Edit.resize(Edit.width() / 2, Edit.height());
    QApplication::processEvents();
    int expected = 0;
    for (QTextBlock block = Edit.document()->firstBlock(); block.isValid(); block = block.next())
        expected += CountRows(block.text(), Edit.Columns());
    EXPECT_EQ(Rows(), expected);
    EXPECT_GT(expected, 6);
    // A wrap mode set on the pane makes the toolkit count every block as
    // one row; the pane counts them again.
    Edit.setWordWrapMode(QTextOption::WrapAnywhere);
    EXPECT_EQ(Rows(), expected);
}

TEST_F(Pane, TheBarSpansTheRowsAndTheEndShowsTheLastRow) {
    QString text;
    for (int i = 0; i < 100; ++i)
        text += QString("line %1\n").arg(i);
    Edit.setPlainText(text);
    const int visible = Bar().pageStep();
    ASSERT_GT(visible, 3);
    EXPECT_EQ(Bar().maximum(), Rows() - visible);
    Bar().setValue(Bar().maximum());
    // The last row that holds text sits inside the view.
    const QPoint lastLine = CellCentre(visible - 2, 0) - QPoint(3, 0);
    EXPECT_EQ(Edit.PositionAt(lastLine), Edit.document()->findBlockByNumber(99).position());
}

// The pixels of a cell are its character's mask in the text colour over
// the base, wherever rows wrap.
TEST_F(Pane, EachCellShowsItsCharacter) {
    const int columns = Edit.Columns();
    Edit.setPlainText(QString(columns - 1, '.') + "AB" + "\nC");
    const QImage shown = Shown();
    TGlyphAtlas glyphs(Edit.font(), Edit.viewport()->devicePixelRatioF());
    const auto expectCell = [&](QChar c, int row, int column) {
        const TGlyphMask& mask = glyphs.Mask(QString(c), 1, false);
        const qreal ratio = glyphs.DevicePixelRatio();
        const int left = static_cast<int>(std::lround(Edit.document()->documentMargin() * ratio)) +
                         column * glyphs.CellWidth();
        const int top = static_cast<int>(std::lround(Edit.document()->documentMargin() * ratio)) +
                        row * glyphs.RowHeight();
        int lit = 0;
        for (int y = 0; y < mask.Height; ++y)
            for (int x = 0; x < mask.Width; ++x) {
                const int coverage = mask.Coverage[static_cast<size_t>(y * mask.Width + x)];
                const QRgb pixel = shown.pixel(left + x, top + y);
                ASSERT_NEAR(qGreen(pixel), coverage, 1) << c.toLatin1() << " at " << x << "," << y;
                ASSERT_EQ(qRed(pixel), 0);
                lit += coverage > 0;
            }
        EXPECT_GT(lit, 10) << c.toLatin1();
    };
    expectCell('A', 0, columns - 1);
    expectCell('B', 1, 0); // the row was full
    expectCell('C', 2, 0);
}

TEST_F(Pane, AMarkIsDrawnOnItsLetterInOneCell) {
    TGlyphAtlas glyphs(ConsoleFont(), 1);
    const TGlyphMask plain = glyphs.Mask(QStringLiteral("e"), 1, false);
    const TGlyphMask accented = glyphs.Mask(QStringLiteral("e\u0301"), 1, false);
    EXPECT_EQ(accented.Width, plain.Width);
    // The acute sits above the letter, so the accented mask starts higher.
    EXPECT_LT(accented.Top, plain.Top);
    // A control picture spreads over both of its cells.
    const TGlyphMask picture = glyphs.Mask(QStringLiteral("\u241B"), 2, false);
    EXPECT_EQ(picture.Width, 2 * glyphs.CellWidth());
    EXPECT_LT(picture.Left, glyphs.CellWidth());
    EXPECT_GT(picture.Right, glyphs.CellWidth());
}

// Marks take no cell of their own, coloured or not, so the characters
// after them stand where they would without the marks.
TEST_F(Pane, MarkedLettersKeepTheColumnsInStep) {
    TConsoleLines lines;
    TConsolePane console(Edit, lines);
    TConsoleOptions options;
    options.AnsiColours = true;
    console.SetOptions(options);
    // e + acute, a red a + ring + acute, a letter beyond the BMP with a
    // mark; then the same letters without their marks.
    lines.Append("xe\xcc\x81y\x1b[31ma\xcc\x8a\xcc\x81\x1b[mz\xf0\x9d\x90\x80\xcc\x81!\r\n"
                 "xey\x1b[31ma\x1b[mz\xf0\x9d\x90\x80!\r\n");
    console.Show(lines.TakeChange());
    const QTextBlock marked = Edit.document()->firstBlock();
    const QTextBlock plain = marked.next();
    const auto at = [&](int row, int column) {
        return Edit.PositionAt(CellCentre(row, column) - QPoint(3, 0));
    };
    EXPECT_EQ(at(0, 4), marked.position() + marked.text().indexOf('z'));
    EXPECT_EQ(at(1, 4), plain.position() + plain.text().indexOf('z'));
    EXPECT_EQ(at(0, 6), marked.position() + marked.text().indexOf('!'));
    EXPECT_EQ(at(1, 6), plain.position() + plain.text().indexOf('!'));
    // The marked a is red.
    const QImage shown = Shown();
    const qreal ratio = Edit.viewport()->devicePixelRatioF();
    bool red = false;
    for (int dx = -3; dx <= 3; ++dx)
        for (int dy = -4; dy <= 4; ++dy) {
            const QPoint p = CellCentre(0, 3) + QPoint(dx, dy);
            const QRgb pixel =
                shown.pixel(static_cast<int>(p.x() * ratio), static_cast<int>(p.y() * ratio));
            red |= qRed(pixel) > 100 && qGreen(pixel) == 0;
        }
    EXPECT_TRUE(red);
}

TEST_F(Pane, TheAtlasKeepsABoundedNumberOfMasks) {
    TGlyphAtlas glyphs(ConsoleFont(), 1);
    for (char32_t c = 0x4E00; c < 0x4E00 + TGlyphAtlas::MostKept + 100; ++c)
        glyphs.Mask(QString::fromUcs4(&c, 1), 2, false);
    EXPECT_LE(glyphs.Kept(), TGlyphAtlas::MostKept);
    EXPECT_GT(glyphs.Kept(), 0u);
}

// Clicking at a character and dragging selects the characters between;
// a double click takes a word, a triple click the line.
TEST_F(Pane, TheMouseSelectsCharactersWordsAndLines) {
    Edit.setPlainText("alpha beta gamma\nsecond line here\n");
    QWidget* viewport = Edit.viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, CellCentre(0, 6) - QPoint(3, 0));
    QTest::mouseMove(viewport, CellCentre(1, 6) - QPoint(3, 0));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, CellCentre(1, 6) - QPoint(3, 0));
    EXPECT_EQ(Edit.textCursor().selectedText(),
              QString("beta gamma") + QChar::ParagraphSeparator + "second");
    if (QGuiApplication::clipboard()->supportsSelection()) {
        EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Selection), "beta gamma\nsecond");
    }

    QTest::mouseDClick(viewport, Qt::LeftButton, {}, CellCentre(1, 8));
    EXPECT_EQ(Edit.textCursor().selectedText(), "line");
    QTest::mousePress(viewport, Qt::LeftButton, {}, CellCentre(1, 8));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, CellCentre(1, 8));
    EXPECT_EQ(Edit.textCursor().selectedText(), "second line here");

    // Shift extends what is selected.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, CellCentre(0, 0) - QPoint(3, 0));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, CellCentre(0, 5) - QPoint(3, 0));
    EXPECT_EQ(Edit.textCursor().selectedText(), "alpha");
}

// Selected cells show in the highlight colours.
TEST_F(Pane, TheSelectionShows) {
    Edit.setPlainText("select me\nnext");
    const QImage before = Shown();
    Edit.selectAll();
    const QImage after = Shown();
    const qreal ratio = Edit.viewport()->devicePixelRatioF();
    const auto pixel = [ratio](const QImage& image, QPoint at) {
        return QColor(
            image.pixel(static_cast<int>(at.x() * ratio), static_cast<int>(at.y() * ratio)));
    };
    const QPalette::ColorGroup group = Edit.hasFocus() ? QPalette::Active : QPalette::Inactive;
    // The space between the words: all highlight.
    EXPECT_EQ(pixel(before, CellCentre(0, 6)), Edit.palette().color(QPalette::Base));
    EXPECT_EQ(pixel(after, CellCentre(0, 6)), Edit.palette().color(group, QPalette::Highlight));
    // A letter: its ink in the highlighted text colour.
    bool inked = false;
    for (int dx = -3; dx <= 3; ++dx)
        inked |= pixel(after, CellCentre(0, 3) + QPoint(dx, 0)) ==
                 Edit.palette().color(group, QPalette::HighlightedText);
    EXPECT_TRUE(inked);
    // The line's end, selected too, shows as one more highlighted cell.
    EXPECT_EQ(pixel(after, CellCentre(0, 9)), Edit.palette().color(group, QPalette::Highlight));
    EXPECT_EQ(pixel(after, CellCentre(0, 10)), Edit.palette().color(QPalette::Base));
}

// Keys and the bar move the view by rows and pages; the toolkit's own
// paging, which reads laid-out text, is not in the way.
TEST_F(Pane, KeysAndTheBarScroll) {
    QString text;
    for (int i = 0; i < 300; ++i)
        text += QString("line %1\n").arg(i);
    Edit.setPlainText(text);
    QApplication::processEvents();
    const int page = Bar().pageStep();
    Edit.setFocus();
    QTest::keyClick(&Edit, Qt::Key_PageDown);
    EXPECT_EQ(Bar().value(), page);
    QTest::keyClick(&Edit, Qt::Key_Down);
    EXPECT_EQ(Bar().value(), page + 1);
    QTest::keyClick(&Edit, Qt::Key_End);
    EXPECT_EQ(Bar().value(), Bar().maximum());
    QTest::keyClick(&Edit, Qt::Key_Home);
    EXPECT_EQ(Bar().value(), 0);
    QTest::keyClick(&Edit, Qt::Key_Space);
    EXPECT_EQ(Bar().value(), page);
    // A click in the bar's groove below the handle pages down.
    QTest::mouseClick(&Bar(), Qt::LeftButton, {},
                      QPoint(Bar().width() / 2, Bar().height() * 3 / 4));
    EXPECT_EQ(Bar().value(), 2 * page);
}

// The toolkit keeps the caret in view with the caret's laid-out line,
// which this pane never makes: however small the pane and wherever the
// caret, selecting, finding and replacing the text go through.
TEST_F(Pane, TheCaretNeedsNoLaidOutLine) {
    QString text;
    for (int i = 0; i < 300; ++i)
        text += QString("line %1\n").arg(i);
    for (const int height : {300, 8, 0}) {
        Edit.resize(200, height);
        QApplication::processEvents();
        Edit.setPlainText(text);
        Edit.selectAll();
        QTextCursor cursor(Edit.document());
        cursor.movePosition(QTextCursor::End);
        Edit.setTextCursor(cursor);
        EXPECT_TRUE(Edit.find("line 150", QTextDocument::FindBackward)) << height;
        Edit.ensureCursorVisible();
        Edit.centerCursor();
        QTest::keyClick(&Edit, Qt::Key_Menu);
        if (QWidget* menu = QApplication::activePopupWidget())
            menu->close();
        EXPECT_EQ(Edit.textCursor().selectedText(), "line 150");
    }
}

TEST_F(Pane, AZoomKeepsRowsAndCellsInStep) {
    Edit.setPlainText(QString(200, 'x') + " end");
    const int before = Edit.Columns();
    QFont larger = Edit.font();
    larger.setPointSize(larger.pointSize() * 2);
    Edit.setFont(larger);
    QApplication::processEvents();
    EXPECT_LT(Edit.Columns(), before);
    EXPECT_EQ(Rows(), CountRows(Edit.document()->firstBlock().text(), Edit.Columns()));
    EXPECT_EQ(Edit.PositionAt(CellCentre(0, 1) - QPoint(1, 0)), 1);
}

TEST_F(Pane, ThePlaceholderShowsWhileEmpty) {
    Edit.setPlaceholderText("Pick a port and press Connect");
    const QImage empty = Shown();
    const QColor base = Edit.palette().color(QPalette::Base);
    int inked = 0;
    for (int y = 0; y < empty.height(); ++y)
        for (int x = 0; x < empty.width(); ++x)
            inked += QColor(empty.pixel(x, y)) != base;
    EXPECT_GT(inked, 50);
    Edit.setPlainText(" ");
    const QImage blank = Shown();
    for (int y = 0; y < blank.height(); ++y)
        for (int x = 0; x < blank.width(); ++x)
            ASSERT_EQ(QColor(blank.pixel(x, y)), base) << x << "," << y;
}

} // namespace
