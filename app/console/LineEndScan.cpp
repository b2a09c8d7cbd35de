/*
 * Finds and counts CR and LF, 16 bytes at a time with SSE2, while plain loops handle the rest, or
 * the whole text without it. Where ends are counted, CR LF is one: an LF counts only if the byte
 * before it is not a CR. That byte is looked for only within the given text, so an LF at its very
 * start counts.
 */
#include "LineEndScan.h"

#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {
// Bits set in a 16-bit mask, without a library call on CPUs that lack
// an instruction for it.
size_t CountBits16(unsigned x) {
    // Sums neighbouring bits, then pairs, then fours, then the two bytes: 0xFFFF becomes 0xAAAA,
    // 0x4444, 0x0808 and at last 16, which needs the five bits of the final mask.
    x = x - ((x >> 1) & 0x5555u);
    x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
    x = (x + (x >> 4)) & 0x0F0Fu;
    return (x + (x >> 8)) & 0x1Fu;
}
} // namespace

// Returns `to` when there is no line end; `to` must not lie past the end of the text.
size_t FindLineEnd(std::string_view text, size_t from, size_t to) {
    size_t i = from;
#ifdef __SSE2__
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; i + 16 <= to; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        const int hits =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf)));
        // The lowest bit is the earliest byte: hits of 0x0120 give i + 5.
        if (hits != 0)
            return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
    }
#endif
    while (i < to && text[i] != '\r' && text[i] != '\n')
        ++i;
    return i;
}

// From the end backwards, counting line ends until an LF has enough.
size_t StartOfNewestLines(std::string_view text, size_t count) {
    size_t ends = 0;
    size_t i = text.size();
#ifdef __SSE2__
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; i >= 16; i -= 16) {
        const size_t from = i - 16;
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
        const unsigned crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, cr)));
        const unsigned lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lf)));
        // Bit n says that the byte before byte n is a CR; for bit 0 that byte lies in the block
        // before.
        const unsigned crBefore = (crs << 1) | (from > 0 && text[from - 1] == '\r' ? 1u : 0u);
        const unsigned lineEnds = crs | (lfs & ~crBefore);
        const size_t inBlock = CountBits16(lineEnds);
        if (lfs != 0 && ends + inBlock >= count) {
            for (int bit = 15; bit >= 0; --bit) {
                // Keeps only the ends above `bit`, as an LF does not count itself: for bit 5, the
                // mask 63 clears bits 0 to 5.
                const unsigned after = lineEnds & ~((2u << bit) - 1);
                if ((lfs >> bit & 1u) != 0 && ends + CountBits16(after) >= count)
                    return from + static_cast<size_t>(bit) + 1;
            }
        }
        ends += inBlock;
    }
#endif
    while (i-- > 0) {
        if (text[i] == '\n') {
            if (ends >= count)
                return i + 1;
            // The LF of a CR LF is passed over here, because its CR is counted in the next step.
            if (i == 0 || text[i - 1] != '\r')
                ++ends;
        } else if (text[i] == '\r') {
            ++ends;
        }
    }
    return std::string_view::npos;
}

TLineEndCount CountLineEnds(std::string_view text) {
    TLineEndCount count;
    const auto countByte = [&](size_t i) {
        if (text[i] == '\r' || text[i] == '\n') {
            ++count.EndBytes;
            if (text[i] == '\r' || i == 0 || text[i - 1] != '\r')
                ++count.Lines;
        }
    };
    size_t i = 0;
    // The first byte goes alone, since the blocks below also load the byte before each position.
    if (!text.empty())
        countByte(i++);
#ifdef __SSE2__
    // Byte-wide counters, summed before any can pass 255.
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= text.size()) {
        __m128i lines = zero, ends = zero;
        for (int n = 0; n < 255 && i + 16 <= text.size(); ++n, i += 16) {
            const auto* at = reinterpret_cast<const __m128i*>(text.data() + i);
            const __m128i block = _mm_loadu_si128(at);
            const __m128i before = _mm_loadu_si128(
                reinterpret_cast<const __m128i*>(text.data() + i - 1));
            const __m128i isCr = _mm_cmpeq_epi8(block, cr);
            const __m128i isLf = _mm_cmpeq_epi8(block, lf);
            const __m128i lfAlone = _mm_andnot_si128(_mm_cmpeq_epi8(before, cr), isLf);
            // A match is 0xFF, which is -1 in a byte, so subtracting it adds one to that counter.
            ends = _mm_sub_epi8(ends, _mm_or_si128(isCr, isLf));
            lines = _mm_sub_epi8(lines, _mm_or_si128(isCr, lfAlone));
        }
        uint64_t sums[4];
        // Adds up the counters eight at a time into two 64-bit sums, hence two parts for each
        // total.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums), _mm_sad_epu8(lines, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + 2), _mm_sad_epu8(ends, zero));
        count.Lines += sums[0] + sums[1];
        count.EndBytes += sums[2] + sums[3];
    }
#endif
    for (; i < text.size(); ++i)
        countByte(i);
    return count;
}

// Any run of 2 * block - 1 bytes covers one whole block, so a CR or LF in
// every block keeps all runs shorter than the cap.
bool MayWrap(std::string_view text, size_t maxBytes) {
    // `maxBytes` must be at least 10 for a block to hold a byte. With 4096 a block is 2044 bytes,
    // so a line end in each keeps runs to 4086. True means only that a longer run is possible.
    const size_t block = (maxBytes - 8) / 2;
    for (size_t from = 0; from + block <= text.size(); from += block)
        if (FindLineEnd(text, from, from + block) == from + block)
            return true;
    return false;
}
