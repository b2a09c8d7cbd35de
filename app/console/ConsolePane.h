#pragma once
// Keeps the console pane showing the console line list under the view
// options, without taking the user's place in it.

#include "ConsoleLines.h"
#include "ConsoleRender.h"

#include <QString>

#include <cstdint>
#include <functional>

class QPlainTextEdit;

class TConsolePane {
  public:
    // `controls` is how control bytes show, chosen once at start
    // (ControlFormFor). The pane gets no undo history and shows text left
    // to right, whatever script a line begins with.
    TConsolePane(QPlainTextEdit& pane, const TConsoleLines& lines,
                 TControlForm controls = TControlForm::Pictures);

    // Takes new options; the lines the list holds are shown anew when the
    // look changed. Turning following on goes to the end.
    void SetOptions(const TConsoleOptions& options);
    const TConsoleOptions& Options() const { return ViewOptions; }

    // Brings the pane up to date with the list (pass lines.TakeChange()):
    // drops lines at the top, completes the last line in place, adds new
    // ones; when most are new, or its formats pass their limit, it replaces
    // the whole text. The view follows
    // the end while following is on and the user has not scrolled up from
    // the end; otherwise the lines in view stay where they are, also
    // through the trim. A selection stays on its text until its lines are
    // trimmed away.
    void Show(TConsoleLines::TChange change);

    // Called when Show trimmed away the line at the top of a view that was
    // not following: the view then stays on the oldest line left.
    std::function<void()> PlaceDropped;

    // Under a flood that the user follows without a selection, with far
    // more lines held than a screen shows, the pane gets only the newest
    // lines: rendering the whole list twice a second would slow the
    // reading. ShowWhole puts every line in, keeping the user's place; call
    // it before anything that looks past the newest lines (scrolling up, a
    // click or key in the pane, find, copy, save).
    void ShowWhole();
    bool ShowsWhole() const { return TailStart == 0; }
    // As many as the usual list holds at most: following a flood costs the
    // same with a long list as without, and the usual list never needs a
    // tail.
    static constexpr size_t TailLines = TConsoleLines::LineLimit;

    // Empties the pane; the window empties the list with it.
    void Clear();

    // The pane's text as it looks, one line per console line, each ended
    // by LF: for copying and saving.
    QString DisplayedText() const;

    // The document keeps every character format it has used until its
    // whole text is replaced, so new colours would pile up for as long as
    // a device sends them. Its table may hold this many formats beyond
    // those the shown text used when it was last shown anew; one more and
    // the text is shown anew, at most the cost of a refresh under a stream.
    static constexpr qsizetype FormatHeadroom = 4096;

  private:
    void RenderAll(QString& text, std::vector<TStyledRange>& styles);
    void RenderFrom(size_t first, QString& text, std::vector<TStyledRange>& styles);
    void ShowAll();
    void ShowTail();
    void EditInStep(const TConsoleLines::TChange& change, int dropBlocks);

    QPlainTextEdit& Pane;
    const TConsoleLines& Lines;
    TControlForm Controls;
    TConsoleOptions ViewOptions;
    // Escape state where the pane's last line begins, and where it ends.
    TAnsiState LastLineStart;
    TAnsiState AfterLastLine;
    // Escape state where the line with serial `TailAnsiLine` begins, kept
    // from the last ShowTail: a flood's next tail starts from there.
    uint64_t TailAnsiLine = NoTailAnsi;
    TAnsiState TailAnsi;
    static constexpr uint64_t NoTailAnsi = UINT64_MAX;
    qsizetype FormatLimit = FormatHeadroom;
    size_t TailStart = 0; // lines of the list before the first the pane holds
    bool Updating = false;
    class TUpdating;
};
