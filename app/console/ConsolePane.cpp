#include "ConsolePane.h"

#include <QColor>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {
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

// The user's place: the selection and the first line in view.
struct TView {
    TLinePlace Anchor, Position;
    TLinePlace Top; // first line in view, and how many of its wrapped rows are above
    bool Following;
};

TView SaveView(const QPlainTextEdit& pane, bool followOption) {
    const QTextDocument& document = *pane.document();
    const QTextCursor cursor = pane.textCursor();
    const QScrollBar* bar = pane.verticalScrollBar();
    // The scroll bar counts rows: wrapped lines take several.
    const QTextBlock top = document.findBlockByLineNumber(bar->value());
    return {PlaceOf(document, cursor.anchor()),
            PlaceOf(document, cursor.position()),
            {top.blockNumber(), bar->value() - top.firstLineNumber()},
            followOption && bar->value() >= bar->maximum()};
}

void RestoreView(QPlainTextEdit& pane, const TView& view, int droppedLines) {
    const QTextDocument& document = *pane.document();
    const int anchor = PositionOf(document, view.Anchor, droppedLines);
    const int position = PositionOf(document, view.Position, droppedLines);
    const QTextCursor now = pane.textCursor();
    if (now.anchor() != anchor || now.position() != position) {
        QTextCursor restored(pane.document());
        restored.setPosition(anchor);
        restored.setPosition(position, QTextCursor::KeepAnchor);
        pane.setTextCursor(restored);
    }
    QScrollBar* bar = pane.verticalScrollBar();
    if (view.Following) {
        bar->setValue(bar->maximum());
        return;
    }
    const int line = view.Top.Line - droppedLines;
    const QTextBlock top = line < 0 ? document.firstBlock() : document.findBlockByNumber(line);
    bar->setValue(line < 0 || !top.isValid() ? 0 : top.firstLineNumber() + view.Top.Column);
}

QColor ColourOf(const TAnsiColour& colour) {
    if (colour.Kind == TAnsiColour::Rgb)
        return QColor(colour.Red, colour.Green, colour.Blue);
    // The usual terminal palette for the first 16.
    static const QColor basic[16] = {
        {0, 0, 0},     {205, 0, 0},     {0, 205, 0},     {205, 205, 0},  {0, 0, 238}, {205, 0, 205},
        {0, 205, 205}, {229, 229, 229}, {127, 127, 127}, {255, 0, 0},    {0, 255, 0}, {255, 255, 0},
        {92, 92, 255}, {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
    const int i = colour.Index;
    if (i < 16)
        return basic[i];
    if (i < 232) {
        const int levels[6] = {0, 95, 135, 175, 215, 255};
        return QColor(levels[(i - 16) / 36], levels[(i - 16) / 6 % 6], levels[(i - 16) % 6]);
    }
    const int grey = 8 + 10 * (i - 232);
    return QColor(grey, grey, grey);
}

QTextCharFormat FormatOf(const TTextStyle& style) {
    QTextCharFormat format;
    if (style.Foreground.Kind != TAnsiColour::Default)
        format.setForeground(ColourOf(style.Foreground));
    if (style.Background.Kind != TAnsiColour::Default)
        format.setBackground(ColourOf(style.Background));
    if (style.Bold)
        format.setFontWeight(QFont::Bold);
    return format;
}

qsizetype FormatCount(const QTextDocument& document) {
    return document.allFormats().size();
}

// The coloured stretches of `text`, placed at `base`.
void ApplyStyles(QTextDocument& document, int base, const std::vector<TStyledRange>& styles) {
    if (styles.empty())
        return;
    QTextCursor cursor(&document);
    // One edit: the pane lays a changed line out anew after every single
    // change otherwise, and a long coloured line has many.
    cursor.beginEditBlock();
    for (const TStyledRange& range : styles) {
        cursor.setPosition(base + static_cast<int>(range.Start));
        cursor.setPosition(base + static_cast<int>(range.Start + range.Length),
                           QTextCursor::KeepAnchor);
        cursor.setCharFormat(FormatOf(range.Style));
    }
    cursor.endEditBlock();
}
} // namespace

// Marks the pane busy while it changes its own text, so the scroll bar's
// moves meanwhile do not ask for the whole list.
class TConsolePane::TUpdating {
  public:
    explicit TUpdating(bool& flag) : Flag(flag), Was(flag) { Flag = true; }
    ~TUpdating() { Flag = Was; }
    TUpdating(const TUpdating&) = delete;
    TUpdating& operator=(const TUpdating&) = delete;

  private:
    bool& Flag;
    bool Was;
};

TConsolePane::TConsolePane(QPlainTextEdit& pane, const TConsoleLines& lines, TControlForm controls)
    : Pane(pane), Lines(lines), Controls(controls) {
    QTextDocument& document = *Pane.document();
    // Nothing is typed into the pane, and an undo history of every refresh
    // would grow for as long as the connection lasts.
    if (document.isUndoRedoEnabled())
        document.setUndoRedoEnabled(false);
    // Bytes show in the order they came: a line that begins in a
    // right-to-left script must not turn the whole line around.
    QTextOption option = document.defaultTextOption();
    if (option.textDirection() != Qt::LeftToRight) {
        option.setTextDirection(Qt::LeftToRight);
        document.setDefaultTextOption(option);
    }
}

void TConsolePane::SetOptions(const TConsoleOptions& options) {
    const TConsoleOptions old = ViewOptions;
    ViewOptions = options;
    if (options.Hex != old.Hex || options.Timestamps != old.Timestamps ||
        options.AnsiColours != old.AnsiColours) {
        const TView view = SaveView(Pane, old.FollowNewData);
        ShowAll();
        RestoreView(Pane, view, 0);
    }
    if (options.FollowNewData && !old.FollowNewData) {
        QScrollBar* bar = Pane.verticalScrollBar();
        bar->setValue(bar->maximum());
    }
}

void TConsolePane::RenderFrom(size_t first, QString& text, std::vector<TStyledRange>& styles) {
    TAnsiState ansi = AfterLastLine;
    for (size_t i = first; i < Lines.Count(); ++i) {
        LastLineStart = ansi;
        RenderConsoleLine(Lines, i, ViewOptions, Controls, ansi, text, styles);
        text += QChar('\n');
    }
    AfterLastLine = ansi;
}

void TConsolePane::RenderAll(QString& text, std::vector<TStyledRange>& styles) {
    LastLineStart = AfterLastLine = Lines.AnsiStateAtFront();
    RenderFrom(0, text, styles);
}

void TConsolePane::ShowAll() {
    TailStart = 0;
    QString text;
    std::vector<TStyledRange> styles;
    RenderAll(text, styles);
    // Through the document: the pane's own setPlainText would give the
    // whole text the format at the user's caret. Either empties the format
    // table.
    QTextDocument& document = *Pane.document();
    document.setPlainText(text);
    ApplyStyles(document, 0, styles);
    FormatLimit = FormatCount(document) + FormatHeadroom;
}

void TConsolePane::ShowTail() {
    const size_t first = Lines.Count() - TailLines;
    TAnsiState ansi = Lines.AnsiStateAtFront();
    if (ViewOptions.AnsiColours) {
        // Only the newest line ever changes: the state where the last tail
        // began still holds, so a refresh passes over the lines that left
        // the tail since, not the whole list again.
        const uint64_t front = Lines.Serial(0);
        size_t i = 0;
        if (TailAnsiLine >= front && TailAnsiLine - front <= first) {
            i = static_cast<size_t>(TailAnsiLine - front);
            ansi = TailAnsi;
        }
        for (; i < first; ++i)
            SkipAnsiLine(Lines[i], ansi);
        TailAnsiLine = front + first;
        TailAnsi = ansi;
    }
    LastLineStart = AfterLastLine = ansi;
    QString text;
    std::vector<TStyledRange> styles;
    RenderFrom(first, text, styles);
    Pane.setPlainText(text);
    ApplyStyles(*Pane.document(), 0, styles);
    TailStart = first;
}

void TConsolePane::ShowWhole() {
    if (TailStart == 0 || Updating)
        return;
    Updating = true;
    const TView view = SaveView(Pane, ViewOptions.FollowNewData);
    const int shift = static_cast<int>(TailStart);
    ShowAll();
    RestoreView(Pane, view, -shift);
    Updating = false;
}

void TConsolePane::Show(TConsoleLines::TChange change) {
    QTextDocument& document = *Pane.document();
    // Every line ends in LF, so the pane holds one empty block after them.
    const size_t shownBefore = static_cast<size_t>(document.blockCount()) - 1;
    const size_t expectedBefore = Lines.Count() - change.AddedKept + change.DroppedOld;
    const bool lastEnded = document.lastBlock().text().isEmpty();
    const bool inStep =
        TailStart == 0 && (expectedBefore == 0 ? document.isEmpty()
                                               : shownBefore == expectedBefore && lastEnded);
    // A tail is in step when it held the list's newest lines and none of
    // its own lines was dropped.
    const bool tailInStep = TailStart > 0 && change.DroppedOld <= TailStart &&
                            shownBefore + TailStart == expectedBefore && lastEnded;
    const int dropped = static_cast<int>(change.DroppedOld);
    const TView view = SaveView(Pane, ViewOptions.FollowNewData);
    const int tailBefore = static_cast<int>(TailStart);
    const TUpdating updating(Updating);

    // Replacing the whole text is far cheaper than editing block by block
    // once most of the lines change, as under a stream.
    const bool mostlyNew = 2 * change.AddedKept > Lines.Count();
    if (view.Following && !Pane.textCursor().hasSelection() && Lines.Count() > TailLines &&
        (mostlyNew || tailBefore > 0)) {
        // Once a tail is shown, a view that follows keeps to a tail, edited
        // in step while little changes: the whole list, maybe 100,000
        // lines, waits until the user looks back.
        if (!mostlyNew && tailInStep && change.AddedKept < TailLines / 2) {
            const size_t start = TailStart - change.DroppedOld;
            const size_t held = Lines.Count() - start;
            const size_t excess = held > TailLines ? held - TailLines : 0;
            TailStart = start + excess;
            EditInStep(change, static_cast<int>(excess));
            if (FormatCount(document) > FormatLimit) {
                ShowTail();
                FormatLimit = FormatCount(document) + FormatHeadroom;
            }
        } else {
            ShowTail();
        }
        RestoreView(Pane, view, 0);
        return;
    }
    if (!inStep && tailBefore > 0) {
        // Lines the pane did not hold come back; the view keeps its place.
        ShowAll();
        RestoreView(Pane, view, dropped - tailBefore);
        if (!view.Following && view.Top.Line + tailBefore < dropped && PlaceDropped)
            PlaceDropped();
        return;
    }
    if (!inStep || mostlyNew) {
        ShowAll();
    } else {
        EditInStep(change, dropped);
        if (FormatCount(document) > FormatLimit)
            ShowAll();
    }
    RestoreView(Pane, view, inStep ? dropped : 0);
    if (inStep && !view.Following && view.Top.Line < dropped && PlaceDropped)
        PlaceDropped();
}

// The pane holds the list, or its tail, in step: redoes its last line when
// that got bytes, adds the new lines, and drops `dropBlocks` lines from its
// front. The end and the front change in edits of their own: the layout
// hears of one change per edit, and a change from the front to the end
// would have it look again at every line in between.
void TConsolePane::EditInStep(const TConsoleLines::TChange& change, int dropBlocks) {
    QTextDocument& document = *Pane.document();
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    // Positions are set, never moved to: a cursor move lays out the block
    // it starts from, and the blocks at the top are far out of view.
    QString text;
    std::vector<TStyledRange> styles;
    size_t first = Lines.Count() - change.AddedKept;
    if (change.LastShownChanged) {
        // The unfinished line the pane shows last is completed in place.
        const QTextBlock block = document.findBlockByNumber(document.blockCount() - 2);
        cursor.setPosition(block.position());
        cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        AfterLastLine = LastLineStart;
        --first;
    } else {
        cursor.setPosition(document.characterCount() - 1);
    }
    const int base = cursor.position();
    RenderFrom(first, text, styles);
    // A redone last line already has its LF.
    if (change.LastShownChanged)
        text.chop(1);
    cursor.insertText(text, QTextCharFormat());
    cursor.endEditBlock();
    ApplyStyles(document, base, styles);
    if (dropBlocks > 0) {
        const QTextBlock kept = document.findBlockByNumber(dropBlocks);
        cursor.setPosition(0);
        cursor.setPosition(kept.isValid() ? kept.position() : document.lastBlock().position(),
                           QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
}

void TConsolePane::Clear() {
    TailStart = 0;
    Pane.clear();
    LastLineStart = AfterLastLine = TAnsiState{};
    TailAnsiLine = NoTailAnsi;
    FormatLimit = FormatHeadroom;
}

QString TConsolePane::DisplayedText() const {
    // The raw text keeps what the device sent; only the pane's own line
    // breaks (and the hex view's row breaks) become LF.
    QString text = Pane.document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QChar('\n'));
    text.replace(QChar::LineSeparator, QChar('\n'));
    return text;
}
