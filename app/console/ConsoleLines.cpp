#include "ConsoleLines.h"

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
} // namespace

void TConsoleLines::Clear() {
    Lines.clear();
    Unshown = 0;
    ShownDropped = 0;
    TrimDue = false;
}

std::string TConsoleLines::Text() const {
    size_t size = 0;
    for (const std::string& line : Lines)
        size += line.size() + 1;
    std::string text;
    text.reserve(size);
    for (const std::string& line : Lines) {
        text += line;
        text += '\n';
    }
    return text;
}

void TConsoleLines::SetText(std::string_view text) {
    Clear();
    std::vector<Span> spans;
    SplitSpans(text, false, spans);
    for (const Span& span : spans)
        Lines.emplace_back(text.substr(span.Offset, span.Length));
    Unshown = Lines.size();
}

size_t TConsoleLines::SplitSpans(std::string_view text, bool decidedOnly,
                                 std::vector<Span>& spans) {
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t limit = std::min(text.size(), pos + MaxLineBytes);
        const size_t end = FindLineEnd(text, pos, limit);
        size_t next = end;
        // CR, LF and CR LF each end one line; LF CR is two line ends.
        if (next < text.size() && text[next] == '\r')
            ++next;
        if (next < text.size() && text[next] == '\n')
            ++next;
        // Only a byte after the line end proves the end is final: a CR may
        // still get its LF, a full-length line may still get its CR.
        if (decidedOnly && next >= text.size())
            break;
        spans.push_back({pos, end - pos});
        pos = next;
    }
    return pos;
}

void TConsoleLines::DropFront(size_t count) {
    const size_t shown = Lines.size() - Unshown;
    const size_t droppedShown = std::min(count, shown);
    ShownDropped += droppedShown;
    Unshown -= count - droppedShown;
    Lines.erase(Lines.begin(), Lines.begin() + static_cast<std::ptrdiff_t>(count));
}

void TConsoleLines::AddLines(std::string_view text, const std::vector<Span>& spans) {
    // Lines that the trim would drop at once are never copied.
    size_t skip = 0;
    const size_t total = Lines.size() + spans.size();
    if (total > LineLimit) {
        TrimDue = true;
        const size_t drop = total - LinesAfterTrim;
        const size_t dropOld = std::min(drop, Lines.size());
        DropFront(dropOld);
        skip = drop - dropOld;
    }
    for (size_t i = skip; i < spans.size(); ++i)
        Lines.emplace_back(text.substr(spans[i].Offset, spans[i].Length));
    Unshown += spans.size() - skip;
}

void TConsoleLines::Append(std::string_view received) {
    std::vector<Span> spans;
    SplitSpans(received, false, spans);
    AddLines(received, spans);
    // Lines taken in early count towards this refresh's trim.
    if (TrimDue && Lines.size() > LinesAfterTrim)
        DropFront(Lines.size() - LinesAfterTrim);
    TrimDue = false;
}

void TConsoleLines::AbsorbCompleteLines(std::string& pending) {
    std::vector<Span> spans;
    const size_t consumed = SplitSpans(pending, true, spans);
    if (consumed == 0)
        return;
    AddLines(pending, spans);
    pending.erase(0, consumed);
}

TConsoleLines::TChange TConsoleLines::TakeChange() {
    const TChange change{ShownDropped, Unshown};
    ShownDropped = 0;
    Unshown = 0;
    return change;
}
