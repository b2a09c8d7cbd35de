#pragma once
// The console's line list: received bytes split into lines, bounded in
// lines and in bytes per line.

#include "AnsiSgr.h"
#include "LineArena.h"
#include "LineRing.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A read among the bytes handed to the list: where its bytes start, and
// when they were read (wall clock, ms since the epoch).
struct TReadMark {
    size_t Offset;
    int64_t TimeMs;
};

class TConsoleLines {
  public:
    // A run without line ends continues on the next line past this length,
    // as a terminal wraps, so one line can never grow without bound. The
    // wrap never cuts a valid UTF-8 character: it falls at the last
    // character boundary at or before the cap, so a line may be a few bytes
    // shorter. An unfinished line may hold up to two bytes more for as long
    // as they could still become a character that crosses the cap.
    static constexpr size_t MaxLineBytes = 4096;
    static constexpr size_t LineLimit = 800;
    static constexpr size_t LinesAfterTrim = 499;
    static constexpr int64_t UnknownTime = -1;

    // How much the list keeps: past `Lines` lines, or past `Bytes` bytes of
    // line text, it is cut to the newest `LinesAfterTrim` lines and
    // `BytesAfterTrim` bytes. Cutting in large steps keeps a stream from
    // paying for a trim at every refresh.
    struct TLimits {
        size_t Lines;
        size_t LinesAfterTrim;
        size_t Bytes;
        size_t BytesAfterTrim;
    };
    // 800 lines hold at most 800 lines' cap of bytes: no byte limit needed.
    static constexpr TLimits ShortScrollback{LineLimit, LinesAfterTrim, SIZE_MAX, SIZE_MAX};
    static constexpr TLimits LongScrollback{100000, 62500, size_t{64} << 20, size_t{40} << 20};

    // What changed since the view last looked, so it can follow without a
    // rebuild. A view applies it in this order: drop, redo its last line,
    // add.
    struct TChange {
        size_t DroppedOld = 0;         // lines the view shows, now gone from the front
        bool LastShownChanged = false; // the view's last line got bytes or its line end
        size_t AddedKept = 0;          // lines at the end the view does not show yet
    };

    TConsoleLines() { SetLimits(ShortScrollback); }

    void Clear();
    // Takes effect at once: a list past the new limits is cut as a refresh
    // would cut it. Clear keeps the limits.
    void SetLimits(const TLimits& limits);
    const TLimits& Limits() const { return Limit; }
    size_t Count() const { return Lines.size() + RawLines; }
    // Bytes of line text held, line ends not counted.
    size_t Bytes() const { return HeldBytes; }
    // A line's bytes without its line end; valid until the list changes.
    std::string_view operator[](size_t index) const { return Line(index).Bytes(); }
    // The bytes that ended the line: "\r", "\n", "\r\n", or "" for a line
    // that wrapped or has no end yet.
    std::string_view LineEnd(size_t index) const;
    // When the line's first byte was read; UnknownTime for bytes handed
    // over without read marks.
    int64_t TimeMs(size_t index) const { return Line(index).TimeMs; }
    // The newest line has no end yet: more bytes continue it.
    bool LastIsOpen() const { return Tail == TTail::Open; }
    // How escape sequences stand where the first line begins, after every
    // line the list has dropped or never kept.
    const TAnsiState& AnsiStateAtFront() const { return FrontAnsi; }
    // A number that stays with a line while the list holds it and is never
    // given to another, also across Clear: a view can tell a line again
    // after lines before it were dropped.
    uint64_t Serial(size_t index) const { return LinesAdded - Count() + index; }

    // Every line followed by LF; the empty list reads as "".
    std::string Text() const;
    // Rebuilds the list as if `text` were its first refresh.
    void SetText(std::string_view text);

    // One refresh. The bytes continue the newest line unless it has ended:
    // only CR, LF, CR LF and the length cap end a line, wherever reads and
    // refreshes fall. The list is cut to the newest 499 lines once it holds
    // more than 800 (or as other limits say). `marks` tell, in rising offsets, where each read's
    // bytes begin and when they were read; a line's time is that of the
    // read that brought its first byte.
    void Append(std::string_view received, std::span<const TReadMark> marks = {});

    // Moves the lines at the front of `pending` whose ends can no longer
    // change into the list ahead of the next Append, so pending bytes stay
    // few under a stream: what is left is one unfinished line at most. The
    // list ends as if Append had seen them all. The marks of what is left
    // are kept, moved to its offsets.
    void AbsorbCompleteLines(std::string& pending, std::vector<TReadMark>& marks);
    void AbsorbCompleteLines(std::string& pending);
    // How many pending bytes are best absorbed at once. The usual list
    // splits only the newest lines of a large text, so fewer, larger steps
    // cost less. A long list splits every line: smaller steps keep the
    // reader from pausing long enough for the device's queue to fill.
    size_t AbsorbStep() const {
        return Limit.Lines > ShortScrollback.Lines ? LongAbsorbStep : ShortAbsorbStep;
    }
    static constexpr size_t ShortAbsorbStep = 1024 * 1024;
    static constexpr size_t LongAbsorbStep = 64 * 1024;

    TChange TakeChange();

  private:
    enum class TEnd : uint8_t { None, Cr, Lf, CrLf };
    // Whether the newest line is still open, or ended in a way the next
    // byte may still extend: a CR may get its LF, a wrapped line its line
    // end.
    enum class TTail : uint8_t { Closed, Open, AfterCr, AfterWrap };
    // Small, as a long list holds a hundred thousand of them.
    struct TLine {
        // In Arena, but the open line's in OpenBytes: only it may grow.
        const char* Data = nullptr;
        int64_t TimeMs = UnknownTime;
        uint64_t Block = TLineArena::NoBlock;
        uint16_t Size = 0;
        TEnd End = TEnd::None;
        // Whether it holds an ESC '[': a dropped line without one, outside
        // a sequence, leaves the escape state as it was.
        bool StartsSequence = false;
        std::string_view Bytes() const { return {Data, Size}; }
        void SetBytes(std::string_view bytes, bool startsSequence);
    };
    static_assert(MaxLineBytes + 4 <= UINT16_MAX);
    struct TPiece {
        std::string_view Bytes;
        TEnd End;
        int64_t TimeMs;
    };
    class TTimes;

    // Splits `text` from `pos` into lines whose end is decided, while pos
    // is before `stop`; returns where the undecided rest begins.
    size_t SplitDecided(std::string_view text, size_t pos, size_t stop, TTimes& times,
                        std::vector<TPiece>& pieces);
    void SetLastEnd(std::vector<TPiece>& pieces, TEnd end);
    // Takes `text` into the list; with `takeRest` the unfinished rest too.
    // Returns the bytes of `text` taken.
    size_t Feed(std::string_view text, std::span<const TReadMark> marks, bool takeRest);
    // Feed, splitting every line.
    size_t FeedLines(std::string_view text, std::span<const TReadMark> marks, bool takeRest);
    // Feed for a long list under a stream: whole lines go in as raw runs,
    // split only once looked at. npos when the text does not suit.
    size_t FeedRaw(std::string_view text, std::span<const TReadMark> marks);
    void AddRawRun(std::string_view bytes, std::span<const TReadMark> marks);
    // Splits the raw runs into lines.
    void SplitRawRuns() const;
    void SplitFrontRun() const;
    const TLine& Line(size_t index) const {
        if (RawLines != 0)
            SplitRawRuns();
        return Lines[index];
    }
    // Feed for a text whose newest lines alone pass the limit: the lines
    // before them are never split. npos when the text is not such.
    size_t FeedMostlyTrimmed(std::string_view text, std::span<const TReadMark> marks,
                             bool takeRest);
    // The newest line, `length` bytes from `offset` of the text `marks`
    // belong to, has no end yet.
    void OpenLine(size_t offset, size_t length, std::span<const TReadMark> marks);
    // With `lastOpen` the last piece is the open line. Most pieces lie in
    // `text`, the bytes being taken in.
    void AddLines(const std::vector<TPiece>& pieces, size_t from, bool lastOpen,
                  std::string_view text);
    // Where the run of pieces from `first` (before `end`) ends that lie
    // back to back in `text`, at most MaxRunBytes with their line ends.
    static size_t RunEnd(const std::vector<TPiece>& pieces, size_t first, size_t end,
                         std::string_view text);
    static constexpr size_t MaxRunBytes = 16 * 1024;
    static std::string_view EndText(TEnd end);
    void Store(TLine& line, std::string_view bytes);
    void DropFront(size_t count);
    // Drops `count` lines from the front, splitting raw runs as needed.
    void DropLines(size_t count);
    // Cuts the list to its limits once it passed one.
    void Trim();
    void ChangeBytes(size_t removed, size_t added);
    void NoteLastChanged();

    // Whole lines taken in under a stream, after those in Lines, not yet
    // split: a flood into a long list drops most of its lines unseen, so
    // they are split only when a view or a trim looks at them. A run
    // begins a line and ends with an LF, and none of its lines wraps.
    struct TRawRun {
        std::string_view Bytes; // in Arena, line ends and all
        uint64_t Block;
        size_t Lines;
        size_t LineBytes;    // without line ends
        bool StartsSequence; // holds an ESC '['
        std::vector<TReadMark> Marks; // from its start
    };
    static constexpr size_t MaxRawRunBytes = 64 * 1024;
    // Splitting raw runs changes no line, so a reader may do it.
    mutable TLineRing<TLine> Lines;
    mutable std::deque<TRawRun> RawRuns;
    mutable size_t RawLines = 0;
    TLimits Limit = ShortScrollback;
    TLineArena Arena;
    std::string OpenBytes;
    std::vector<TPiece> Pieces;
    static constexpr size_t PiecesKept = 65536;
    static constexpr size_t ShortestTrimmedLine = 16;
    size_t HeldBytes = 0;
    uint64_t LinesAdded = 0; // ever, for Serial
    // Read marks within the open line, from its start: where it may wrap,
    // the next line begins with some of its bytes.
    std::vector<TReadMark> OpenMarks;
    TAnsiState FrontAnsi;
    TTail Tail = TTail::Closed;
    size_t Unshown = 0;            // newest lines not yet handed to the view
    size_t ShownDropped = 0;       // lines the view still shows but the list dropped
    bool LastShownChanged = false; // the newest line the view shows has changed
    bool TrimDue = false;          // the list passed its limit since the last refresh
};
