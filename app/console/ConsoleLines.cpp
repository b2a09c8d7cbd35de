#include "ConsoleLines.h"

#include "Utf8.h"

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {
// First CR or LF in [from, to), or `to`. Under a stream this scan touches
// every received byte, so it goes sixteen bytes at a time where it can.
size_t FindLineEnd(std::string_view text, size_t from, size_t to) {
    size_t i = from;
#ifdef __SSE2__
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; i + 16 <= to; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        const int hits =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf)));
        if (hits != 0)
            return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
    }
#endif
    while (i < to && text[i] != '\r' && text[i] != '\n')
        ++i;
    return i;
}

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

void TConsoleLines::Clear() {
    Lines.clear();
    Tail = TTail::Closed;
    Unshown = 0;
    ShownDropped = 0;
    LastShownChanged = false;
    TrimDue = false;
}

std::string_view TConsoleLines::LineEnd(size_t index) const {
    switch (Lines[index].End) {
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
    size_t size = 0;
    for (const TLine& line : Lines)
        size += line.Bytes.size() + 1;
    std::string text;
    text.reserve(size);
    for (const TLine& line : Lines) {
        text += line.Bytes;
        text += '\n';
    }
    return text;
}

void TConsoleLines::SetText(std::string_view text) {
    Clear();
    Append(text);
}

void TConsoleLines::NoteLastChanged() {
    if (Unshown == 0 && !Lines.empty())
        LastShownChanged = true;
}

void TConsoleLines::SetLastEnd(std::vector<TPiece>& pieces, TEnd end) {
    if (!pieces.empty()) {
        pieces.back().End = end;
    } else if (!Lines.empty()) {
        NoteLastChanged();
        Lines.back().End = end;
    }
}

size_t TConsoleLines::SplitDecided(std::string_view text, size_t pos, size_t stop,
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
        const std::string_view bytes = text.substr(pos, line.End - pos);
        if (line.How == TFound::Wrap) {
            pieces.push_back({bytes, TEnd::None});
            Tail = TTail::AfterWrap;
            pos = line.End;
        } else if (text[line.End] == '\r') {
            pieces.push_back({bytes, TEnd::Cr});
            Tail = TTail::AfterCr;
            pos = line.End + 1;
        } else {
            pieces.push_back({bytes, TEnd::Lf});
            Tail = TTail::Closed;
            pos = line.End + 1;
        }
    }
    return pos;
}

size_t TConsoleLines::Feed(std::string_view text, bool takeRest) {
    std::vector<TPiece> pieces;
    size_t pos = 0;
    std::string joined;
    std::string_view rest;
    const bool reopened = Tail == TTail::Open;
    bool restInJoined = false;
    if (reopened) {
        // The open line and the first new bytes are split as one text. As
        // the open line holds no line end, its end lies within the cap plus
        // a few bytes of the new ones.
        const std::string& open = Lines.back().Bytes;
        joined.reserve(open.size() + std::min(text.size(), MaxLineBytes + 4));
        joined = open;
        joined.append(text.substr(0, MaxLineBytes + 4));
        const size_t reached = SplitDecided(joined, 0, open.size(), pieces);
        if (reached >= open.size()) {
            pos = reached - open.size();
        } else {
            // Still undecided: then `joined` holds all of `text`.
            restInJoined = true;
            rest = std::string_view(joined).substr(reached);
            pos = text.size();
        }
    }
    if (!restInJoined) {
        pos = SplitDecided(text, pos, text.size(), pieces);
        rest = text.substr(pos);
    }

    size_t from = 0;
    if (reopened && !pieces.empty()) {
        // The open line got its end: it is the first piece.
        NoteLastChanged();
        Lines.back().Bytes.assign(pieces[0].Bytes);
        Lines.back().End = pieces[0].End;
        from = 1;
    }
    if (!takeRest) {
        if (restInJoined && !pieces.empty()) {
            // Bytes of the old open line left after its new end stay in the
            // list, open, ahead of the pending bytes.
            pieces.push_back({rest.substr(0, rest.size() - text.size()), TEnd::None});
            AddLines(pieces, from);
            Tail = TTail::Open;
            return 0;
        }
        AddLines(pieces, from);
        return restInJoined ? 0 : pos;
    }
    if (reopened && pieces.empty()) {
        // The open line goes on.
        if (!text.empty())
            NoteLastChanged();
        Lines.back().Bytes.append(text);
        return text.size();
    }
    if (!rest.empty()) {
        pieces.push_back({rest, TEnd::None});
        Tail = TTail::Open;
    }
    AddLines(pieces, from);
    return text.size();
}

void TConsoleLines::DropFront(size_t count) {
    const size_t shown = Lines.size() - Unshown;
    const size_t droppedShown = std::min(count, shown);
    ShownDropped += droppedShown;
    Unshown -= count - droppedShown;
    Lines.erase(Lines.begin(), Lines.begin() + static_cast<std::ptrdiff_t>(count));
}

void TConsoleLines::AddLines(const std::vector<TPiece>& pieces, size_t from) {
    const size_t added = pieces.size() - from;
    // Lines that the trim would drop at once are never copied.
    size_t skip = 0;
    const size_t total = Lines.size() + added;
    if (total > LineLimit) {
        TrimDue = true;
        const size_t drop = total - LinesAfterTrim;
        const size_t dropOld = std::min(drop, Lines.size());
        DropFront(dropOld);
        skip = drop - dropOld;
    }
    for (size_t i = from + skip; i < pieces.size(); ++i)
        Lines.push_back({std::string(pieces[i].Bytes), pieces[i].End});
    Unshown += added - skip;
}

void TConsoleLines::Append(std::string_view received) {
    Feed(received, true);
    // Lines taken in early count towards this refresh's trim.
    if (TrimDue && Lines.size() > LinesAfterTrim)
        DropFront(Lines.size() - LinesAfterTrim);
    TrimDue = false;
}

void TConsoleLines::AbsorbCompleteLines(std::string& pending) {
    const size_t taken = Feed(pending, false);
    pending.erase(0, taken);
}

TConsoleLines::TChange TConsoleLines::TakeChange() {
    // A changed line that the trim dropped needs no redoing.
    const bool lastStillShown = Lines.size() > Unshown;
    const TChange change{ShownDropped, LastShownChanged && lastStillShown, Unshown};
    ShownDropped = 0;
    LastShownChanged = false;
    Unshown = 0;
    return change;
}
