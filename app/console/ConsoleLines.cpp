#include "ConsoleLines.h"

#include "LineEndScan.h"
#include "Utf8.h"

#include <algorithm>
#include <cassert>
#include <functional>

namespace {
constexpr size_t Undecided = std::string_view::npos;

// Where a line that reached `limit` wraps: at the last character boundary
// at or before it, so a valid multi-byte character stays whole (an invalid
// byte counts as one). Undecided while the bytes so far cannot tell.
size_t WrapPoint(std::string_view text, size_t pos, size_t limit) {
    // Only a lead byte at most three back can start a character that
    // crosses the limit.
    for (size_t back = 1; back <= 3 && limit - back >= pos; ++back) {
        const size_t lead = limit - back;
        if (IsUtf8Continuation(static_cast<unsigned char>(text[lead])))
            continue;
        const TUtf8Sequence sequence = ReadUtf8(text, lead);
        if (sequence.Kind == TUtf8Sequence::Incomplete)
            return Undecided;
        if (sequence.Kind == TUtf8Sequence::Valid && lead + sequence.Length > limit)
            return lead;
        break;
    }
    return limit;
}

// The marks of `text` from `offset` on, moved to that offset.
std::vector<TReadMark> MarksFrom(std::span<const TReadMark> marks, size_t offset) {
    std::vector<TReadMark> moved;
    for (const TReadMark& mark : marks) {
        if (mark.Offset > offset)
            moved.push_back({mark.Offset - offset, mark.TimeMs});
        else if (moved.empty())
            moved.push_back({0, mark.TimeMs});
        else
            moved.back().TimeMs = mark.TimeMs;
    }
    return moved;
}

enum class TFound { LineEnd, Wrap, Undecided };
struct TLineBounds {
    size_t End; // where the line's bytes end
    TFound How;
};

// Where the line that starts at `pos` ends, as far as `text` tells.
TLineBounds FindLine(std::string_view text, size_t pos, size_t maxBytes) {
    const size_t limit = std::min(text.size(), pos + maxBytes);
    const size_t end = FindLineEnd(text, pos, limit);
    if (end < limit)
        return {end, TFound::LineEnd};
    if (limit < pos + maxBytes)
        return {text.size(), TFound::Undecided};
    const size_t wrap = WrapPoint(text, pos, limit);
    if (wrap == Undecided)
        return {text.size(), TFound::Undecided};
    return {wrap, TFound::Wrap};
}
} // namespace

// Times of the bytes of one text from its read marks, asked for in rising
// offsets.
class TConsoleLines::TTimes {
  public:
    explicit TTimes(std::span<const TReadMark> marks) : Marks(marks) {}
    int64_t At(size_t offset) {
        if (Marks.empty())
            return UnknownTime;
        while (Next + 1 < Marks.size() && Marks[Next + 1].Offset <= offset)
            ++Next;
        return Marks[Next].TimeMs;
    }

  private:
    std::span<const TReadMark> Marks;
    size_t Next = 0;
};

namespace {
bool StartsSequence(std::string_view line) {
    return FindSequenceStart(line, 0) != line.size();
}

// Whether `part` lies within `text`.
bool Within(std::string_view part, std::string_view text) {
    const std::less<const char*> before;
    return !before(part.data(), text.data()) &&
           !before(text.data() + text.size(), part.data() + part.size());
}

// Tells, line after line of one text, whether a line holds an ESC '[':
// one pass over the text, rather than one per line.
class TSequenceStarts {
  public:
    explicit TSequenceStarts(std::string_view text) : Text(text), Next(FindSequenceStart(text, 0)) {}
    // For the line [from, to); asked in rising offsets.
    bool In(size_t from, size_t to) {
        if (Next < from)
            Next = FindSequenceStart(Text, from);
        return Next + 1 < to;
    }

  private:
    std::string_view Text;
    size_t Next; // the first ESC '[' not yet passed, or Text.size()
};
} // namespace

void TConsoleLines::TLine::SetBytes(std::string_view bytes, bool startsSequence) {
    assert(bytes.size() <= UINT16_MAX);
    Data = bytes.data();
    Size = static_cast<uint16_t>(bytes.size());
    StartsSequence = startsSequence;
}

void TConsoleLines::Clear() {
    Lines.clear();
    RawRuns.clear();
    RawLines = 0;
    Arena.Clear();
    OpenBytes.clear();
    HeldBytes = 0;
    OpenMarks.clear();
    FrontAnsi = TAnsiState{};
    Tail = TTail::Closed;
    Unshown = 0;
    ShownDropped = 0;
    LastShownChanged = false;
    TrimDue = false;
}

std::string_view TConsoleLines::LineEnd(size_t index) const {
    return EndText(Line(index).End);
}

std::string_view TConsoleLines::EndText(TEnd end) {
    switch (end) {
    case TEnd::Cr:
        return "\r";
    case TEnd::Lf:
        return "\n";
    case TEnd::CrLf:
        return "\r\n";
    case TEnd::None:
        break;
    }
    return "";
}

std::string TConsoleLines::Text() const {
    SplitRawRuns();
    size_t size = 0;
    for (size_t i = 0; i < Lines.size(); ++i)
        size += Lines[i].Size + 1;
    std::string text;
    text.reserve(size);
    for (size_t i = 0; i < Lines.size(); ++i) {
        text += Lines[i].Bytes();
        text += '\n';
    }
    return text;
}

void TConsoleLines::SetText(std::string_view text) {
    Clear();
    Append(text);
}

void TConsoleLines::NoteLastChanged() {
    if (Unshown == 0 && Count() != 0)
        LastShownChanged = true;
}

void TConsoleLines::SetLastEnd(std::vector<TPiece>& pieces, TEnd end) {
    if (!pieces.empty()) {
        pieces.back().End = end;
    } else if (!Lines.empty()) {
        // Raw runs end closed: nothing after them changes their last line.
        assert(RawLines == 0);
        NoteLastChanged();
        Lines.back().End = end;
    }
}

size_t TConsoleLines::SplitDecided(std::string_view text, size_t pos, size_t stop, TTimes& times,
                                   std::vector<TPiece>& pieces) {
    while (pos < stop) {
        if (Tail == TTail::AfterCr) {
            // CR LF is one line end, also when a read or refresh fell
            // between the two.
            if (text[pos] == '\n') {
                SetLastEnd(pieces, TEnd::CrLf);
                ++pos;
            }
            Tail = TTail::Closed;
            continue;
        }
        if (Tail == TTail::AfterWrap) {
            // A line end right after a full line ends that line; it starts
            // no empty one.
            Tail = TTail::Closed;
            if (text[pos] == '\r') {
                SetLastEnd(pieces, TEnd::Cr);
                Tail = TTail::AfterCr;
                ++pos;
            } else if (text[pos] == '\n') {
                SetLastEnd(pieces, TEnd::Lf);
                ++pos;
            }
            continue;
        }
        const TLineBounds line = FindLine(text, pos, MaxLineBytes);
        if (line.How == TFound::Undecided)
            break;
        TPiece& piece = pieces.emplace_back();
        piece.Bytes = text.substr(pos, line.End - pos);
        piece.TimeMs = times.At(pos);
        if (line.How == TFound::Wrap) {
            piece.End = TEnd::None;
            Tail = TTail::AfterWrap;
            pos = line.End;
        } else if (text[line.End] == '\r') {
            piece.End = TEnd::Cr;
            Tail = TTail::AfterCr;
            pos = line.End + 1;
        } else {
            piece.End = TEnd::Lf;
            Tail = TTail::Closed;
            pos = line.End + 1;
        }
    }
    return pos;
}

size_t TConsoleLines::FeedMostlyTrimmed(std::string_view text, std::span<const TReadMark> marks,
                                        bool takeRest) {
    // Only a text of many short lines can pass a long list's limit: the
    // scan for them would cost more than it saves.
    if (text.size() <= Limit.Lines * ShortestTrimmedLine)
        return Undecided;
    const size_t newest = StartOfNewestLines(text, Limit.Lines + 1);
    if (newest == std::string_view::npos)
        return Undecided;
    const size_t head = text.find('\n') + 1;
    if (head >= newest || MayWrap(text.substr(head, newest - head), MaxLineBytes))
        return Undecided;
    // The first line may finish the open one, and CRs before it may end
    // more: those are split as always.
    const size_t took = FeedLines(text.substr(0, head), marks, false);
    if (took != head)
        return took + FeedLines(text.substr(took), MarksFrom(marks, took), takeRest);
    // The newest lines alone pass the limit, so the trim drops every line
    // before them: those are only passed over for their escape sequences.
    DropFront(Count());
    TrimDue = true;
    SkipAnsiLines(text.substr(head, newest - head), FrontAnsi);
    return newest + FeedLines(text.substr(newest), MarksFrom(marks, newest), takeRest);
}

size_t TConsoleLines::Feed(std::string_view text, std::span<const TReadMark> marks, bool takeRest) {
    // Under a stream one refresh may bring far more lines than the list
    // keeps; splitting them all would cost the reader its pace.
    size_t taken = FeedMostlyTrimmed(text, marks, takeRest);
    if (taken == Undecided && !takeRest)
        taken = FeedRaw(text, marks);
    return taken != Undecided ? taken : FeedLines(text, marks, takeRest);
}

size_t TConsoleLines::FeedLines(std::string_view text, std::span<const TReadMark> marks,
                                bool takeRest) {
    // Kept between calls: a stream's early absorbs split a megabyte of
    // lines each, and a fresh vector for them costs fresh pages.
    std::vector<TPiece>& pieces = Pieces;
    pieces.clear();
    if (pieces.capacity() > PiecesKept)
        pieces.shrink_to_fit();
    size_t pos = 0;
    std::string joined;
    std::vector<TReadMark> joinedMarks;
    const bool reopened = Tail == TTail::Open;
    // The unfinished rest: in `joined` or in `text`, from `restOffset`.
    bool restInJoined = false;
    size_t restOffset = 0;
    if (reopened) {
        assert(RawLines == 0);
        // The open line and the first new bytes are split as one text. As
        // the open line holds no line end, its end lies within the cap plus
        // a few bytes of the new ones.
        const std::string_view open = Lines.back().Bytes();
        const std::string_view head = text.substr(0, MaxLineBytes + 4);
        joined.reserve(open.size() + head.size());
        joined = open;
        joined.append(head);
        joinedMarks = OpenMarks;
        for (const TReadMark& mark : marks)
            if (mark.Offset < head.size())
                joinedMarks.push_back({mark.Offset + open.size(), mark.TimeMs});
        TTimes times(joinedMarks);
        const size_t reached = SplitDecided(joined, 0, open.size(), times, pieces);
        if (reached >= open.size()) {
            pos = reached - open.size();
        } else {
            // Still undecided: then `joined` holds all of `text`.
            restInJoined = true;
            restOffset = reached;
        }
    }
    if (!restInJoined) {
        TTimes times(marks);
        pos = SplitDecided(text, pos, text.size(), times, pieces);
        restOffset = pos;
    }
    const std::string_view restText = restInJoined ? std::string_view(joined) : text;
    const std::span<const TReadMark> restMarks =
        restInJoined ? std::span<const TReadMark>(joinedMarks) : marks;
    std::string_view rest = restText.substr(restOffset);

    size_t from = 0;
    if (reopened && !pieces.empty()) {
        // The open line got its end: it is the first piece.
        NoteLastChanged();
        ChangeBytes(Lines.back().Bytes().size(), pieces[0].Bytes.size());
        Store(Lines.back(), pieces[0].Bytes);
        Lines.back().End = pieces[0].End;
        OpenMarks.clear();
        from = 1;
    }
    size_t taken = text.size();
    if (!takeRest) {
        taken = restInJoined ? 0 : pos;
        // Only bytes of the old open line left after its new end stay in
        // the list, open, ahead of the pending bytes.
        rest = restInJoined && !pieces.empty() ? rest.substr(0, rest.size() - text.size())
                                               : std::string_view();
    } else if (reopened && pieces.empty()) {
        // The open line goes on.
        if (!text.empty())
            NoteLastChanged();
        for (const TReadMark& mark : marks)
            OpenMarks.push_back({mark.Offset + Lines.back().Bytes().size(), mark.TimeMs});
        OpenBytes.append(text);
        Lines.back().SetBytes(OpenBytes, StartsSequence(OpenBytes));
        ChangeBytes(0, text.size());
        if (HeldBytes > Limit.Bytes)
            Trim();
        return taken;
    }
    if (!rest.empty()) {
        TTimes times(restMarks);
        pieces.push_back({rest, TEnd::None, times.At(restOffset)});
    }
    AddLines(pieces, from, !rest.empty(), text);
    if (!rest.empty())
        OpenLine(restOffset, rest.size(), restMarks);
    return taken;
}

size_t TConsoleLines::FeedRaw(std::string_view text, std::span<const TReadMark> marks) {
    // The usual list splits only the newest lines of a step anyway. After
    // an open line or a CR, the first bytes may still change a line.
    if (Limit.Lines <= ShortScrollback.Lines || Tail != TTail::Closed)
        return Undecided;
    const size_t lastLf = text.rfind('\n');
    if (lastLf == std::string_view::npos || MayWrap(text.substr(0, lastLf), MaxLineBytes))
        return Undecided;
    size_t from = 0;
    while (from <= lastLf) {
        // Runs fit an arena block and end with an LF: after one, no byte
        // can change a line before it.
        size_t end = lastLf + 1;
        if (end - from > MaxRawRunBytes) {
            const size_t lf = text.rfind('\n', from + MaxRawRunBytes - 1);
            if (lf == std::string_view::npos || lf < from)
                break;
            end = lf + 1;
        }
        AddRawRun(text.substr(from, end - from), MarksFrom(marks, from));
        from = end;
    }
    // Cut as a split text is cut: once, to the newest lines.
    if (Count() > Limit.Lines) {
        TrimDue = true;
        DropFront(Count() - Limit.LinesAfterTrim);
    }
    if (HeldBytes > Limit.Bytes)
        Trim();
    // Lines ended by CRs alone are split as always.
    return from == 0 ? Undecided : from;
}

void TConsoleLines::AddRawRun(std::string_view bytes, std::span<const TReadMark> marks) {
    const TLineArena::TPlace place = Arena.Add(bytes);
    const TLineEndCount ends = CountLineEnds(bytes);
    RawRuns.push_back({place.Bytes, place.Block, ends.Lines, bytes.size() - ends.EndBytes,
                       StartsSequence(bytes), {marks.begin(), marks.end()}});
    RawLines += ends.Lines;
    LinesAdded += ends.Lines;
    Unshown += ends.Lines;
    ChangeBytes(0, bytes.size() - ends.EndBytes);
}

void TConsoleLines::SplitRawRuns() const {
    while (!RawRuns.empty())
        SplitFrontRun();
}

void TConsoleLines::SplitFrontRun() const {
    const TRawRun& run = RawRuns.front();
    const std::string_view text = run.Bytes;
    TTimes times(run.Marks);
    TSequenceStarts sequenceStarts(text);
    for (size_t pos = 0; pos < text.size();) {
        const size_t end = FindLineEnd(text, pos, text.size());
        TLine line;
        line.SetBytes(text.substr(pos, end - pos), sequenceStarts.In(pos, end));
        line.Block = run.Block;
        line.TimeMs = times.At(pos);
        if (text[end] == '\n') {
            line.End = TEnd::Lf;
            pos = end + 1;
        } else if (end + 1 < text.size() && text[end + 1] == '\n') {
            line.End = TEnd::CrLf;
            pos = end + 2;
        } else {
            line.End = TEnd::Cr;
            pos = end + 1;
        }
        Lines.push_back(line);
    }
    RawLines -= run.Lines;
    RawRuns.pop_front();
}

void TConsoleLines::OpenLine(size_t offset, size_t length, std::span<const TReadMark> marks) {
    Tail = TTail::Open;
    OpenMarks.clear();
    TTimes times(marks);
    if (!marks.empty())
        OpenMarks.push_back({0, times.At(offset)});
    for (const TReadMark& mark : marks)
        if (mark.Offset > offset && mark.Offset < offset + length)
            OpenMarks.push_back({mark.Offset - offset, mark.TimeMs});
}

void TConsoleLines::DropFront(size_t count) {
    const size_t shown = Count() - Unshown;
    const size_t droppedShown = std::min(count, shown);
    ShownDropped += droppedShown;
    Unshown -= count - droppedShown;
    if (count > Lines.size()) {
        // Past the split lines, whole raw runs go unsplit.
        size_t left = count - Lines.size();
        DropLines(Lines.size());
        for (; !RawRuns.empty() && RawRuns.front().Lines <= left; RawRuns.pop_front()) {
            const TRawRun& run = RawRuns.front();
            if (run.StartsSequence || FrontAnsi.InSequence)
                SkipAnsiLines(run.Bytes, FrontAnsi);
            HeldBytes -= run.LineBytes;
            RawLines -= run.Lines;
            left -= run.Lines;
        }
        count = left;
    }
    DropLines(count);
}

void TConsoleLines::DropLines(size_t count) {
    while (count > Lines.size() && !RawRuns.empty())
        SplitFrontRun();
    for (size_t i = 0; i < count; ++i) {
        const TLine& line = Lines[i];
        if (line.StartsSequence || FrontAnsi.InSequence)
            SkipAnsiLine(line.Bytes(), FrontAnsi);
        HeldBytes -= line.Size;
    }
    Lines.PopFront(count);
    uint64_t front = TLineArena::NoBlock;
    if (!Lines.empty())
        front = Lines.front().Block;
    else if (!RawRuns.empty())
        front = RawRuns.front().Block;
    Arena.ReleaseBefore(front);
}

void TConsoleLines::Store(TLine& line, std::string_view bytes) {
    const TLineArena::TPlace place = Arena.Add(bytes);
    line.SetBytes(place.Bytes, StartsSequence(place.Bytes));
    line.Block = place.Block;
}

size_t TConsoleLines::RunEnd(const std::vector<TPiece>& pieces, size_t first, size_t end,
                             std::string_view text) {
    if (!Within(pieces[first].Bytes, text))
        return first + 1;
    const char* start = pieces[first].Bytes.data();
    size_t next = first + 1;
    for (const char* at = start + pieces[first].Bytes.size() + EndText(pieces[first].End).size();
         next < end && pieces[next].Bytes.data() == at; ++next) {
        const size_t length = pieces[next].Bytes.size() + EndText(pieces[next].End).size();
        if (static_cast<size_t>(at - start) + length > MaxRunBytes)
            break;
        at += length;
    }
    return next;
}

void TConsoleLines::AddLines(const std::vector<TPiece>& pieces, size_t from, bool lastOpen,
                             std::string_view text) {
    const size_t added = pieces.size() - from;
    // Lines that the trim would drop at once are never copied.
    size_t skip = 0;
    const size_t total = Count() + added;
    if (total > Limit.Lines) {
        TrimDue = true;
        const size_t drop = total - Limit.LinesAfterTrim;
        const size_t dropOld = std::min(drop, Count());
        DropFront(dropOld);
        skip = drop - dropOld;
    }
    for (size_t i = from; i < from + skip; ++i)
        SkipAnsiLine(pieces[i].Bytes, FrontAnsi);
    // New lines go after the raw ones.
    SplitRawRuns();
    const auto add = [this](TLine& line, const TPiece& piece) {
        line.End = piece.End;
        line.TimeMs = piece.TimeMs;
        Lines.push_back(line);
        ++LinesAdded;
        ChangeBytes(0, piece.Bytes.size());
    };
    const size_t stored = lastOpen ? pieces.size() - 1 : pieces.size();
    TSequenceStarts sequenceStarts(text);
    for (size_t i = from + skip; i < stored;) {
        // Lines back to back in the text go into the arena with one copy,
        // line ends and all.
        const size_t end = RunEnd(pieces, i, stored, text);
        const char* start = pieces[i].Bytes.data();
        const size_t length = static_cast<size_t>(pieces[end - 1].Bytes.data() - start) +
                              pieces[end - 1].Bytes.size();
        const TLineArena::TPlace place = Arena.Add({start, length});
        const bool inText = Within(pieces[i].Bytes, text);
        for (; i < end; ++i) {
            TLine line;
            const std::string_view bytes = pieces[i].Bytes;
            const std::string_view copy =
                place.Bytes.substr(static_cast<size_t>(bytes.data() - start), bytes.size());
            bool startsSequence = false;
            if (inText) {
                const size_t at = static_cast<size_t>(bytes.data() - text.data());
                startsSequence = sequenceStarts.In(at, at + bytes.size());
            } else {
                startsSequence = StartsSequence(bytes);
            }
            line.SetBytes(copy, startsSequence);
            line.Block = place.Block;
            add(line, pieces[i]);
        }
    }
    if (lastOpen) {
        TLine line;
        OpenBytes.assign(pieces.back().Bytes);
        line.SetBytes(OpenBytes, StartsSequence(OpenBytes));
        add(line, pieces.back());
    }
    Unshown += added - skip;
    // Between refreshes too: long lines reach the byte limit long before
    // the line limit.
    if (HeldBytes > Limit.Bytes)
        Trim();
}

void TConsoleLines::Append(std::string_view received, std::span<const TReadMark> marks) {
    Feed(received, marks, true);
    // Lines taken in early count towards this refresh's trim.
    if (TrimDue)
        Trim();
    TrimDue = false;
}

void TConsoleLines::Trim() {
    size_t drop = Count() > Limit.LinesAfterTrim ? Count() - Limit.LinesAfterTrim : 0;
    if (HeldBytes > Limit.Bytes) {
        SplitRawRuns();
        // The newest line stays, however long: it may still grow.
        size_t left = HeldBytes;
        for (size_t i = 0; i + 1 < Lines.size() && (i < drop || left > Limit.BytesAfterTrim); ++i) {
            left -= Lines[i].Size;
            drop = std::max(drop, i + 1);
        }
    }
    if (drop > 0)
        DropFront(drop);
}

void TConsoleLines::SetLimits(const TLimits& limits) {
    Limit = limits;
    Arena.SetLarge(Limit.Lines > ShortScrollback.Lines);
    Lines.ShrinkFor(Limit.Lines);
    // What one trim lets go of at most is kept for the lines after it.
    size_t trimmed = (Limit.Lines - Limit.LinesAfterTrim) * MaxLineBytes;
    if (Limit.Bytes != SIZE_MAX)
        trimmed = std::min(trimmed, Limit.Bytes - Limit.BytesAfterTrim);
    Arena.SetSpareLimit(trimmed);
    if (Count() > Limit.Lines || HeldBytes > Limit.Bytes)
        Trim();
}

void TConsoleLines::ChangeBytes(size_t removed, size_t added) {
    HeldBytes = HeldBytes - removed + added;
}

void TConsoleLines::AbsorbCompleteLines(std::string& pending) {
    pending.erase(0, Feed(pending, {}, false));
}

void TConsoleLines::AbsorbCompleteLines(std::string& pending, std::vector<TReadMark>& marks) {
    const size_t taken = Feed(pending, marks, false);
    if (taken == 0)
        return;
    pending.erase(0, taken);
    // The read that brought the first byte left is its first mark.
    size_t first = 0;
    while (first + 1 < marks.size() && marks[first + 1].Offset <= taken)
        ++first;
    marks.erase(marks.begin(), marks.begin() + static_cast<std::ptrdiff_t>(first));
    for (TReadMark& mark : marks)
        mark.Offset = mark.Offset > taken ? mark.Offset - taken : 0;
    if (pending.empty())
        marks.clear();
}

TConsoleLines::TChange TConsoleLines::TakeChange() {
    // A changed line that the trim dropped needs no redoing.
    const bool lastStillShown = Count() > Unshown;
    const TChange change{ShownDropped, LastShownChanged && lastStillShown, Unshown};
    ShownDropped = 0;
    LastShownChanged = false;
    Unshown = 0;
    return change;
}
