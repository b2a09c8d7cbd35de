#include "LineEndScan.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {
// Bits set in a 16-bit mask, without a library call on CPUs that lack
// an instruction for it.
size_t CountBits16(unsigned x) {
    x = x - ((x >> 1) & 0x5555u);
    x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
    x = (x + (x >> 4)) & 0x0F0Fu;
    return (x + (x >> 8)) & 0x1Fu;
}
} // namespace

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
        const unsigned crBefore = (crs << 1) | (from > 0 && text[from - 1] == '\r' ? 1u : 0u);
        const unsigned lineEnds = crs | (lfs & ~crBefore);
        const size_t inBlock = CountBits16(lineEnds);
        if (lfs != 0 && ends + inBlock >= count) {
            for (int bit = 15; bit >= 0; --bit) {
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
            if (i == 0 || text[i - 1] != '\r')
                ++ends;
        } else if (text[i] == '\r') {
            ++ends;
        }
    }
    return std::string_view::npos;
}

// Any run of 2 * block - 1 bytes covers one whole block, so a CR or LF in
// every block keeps all runs shorter than the cap.
bool MayWrap(std::string_view text, size_t maxBytes) {
    const size_t block = (maxBytes - 8) / 2;
    for (size_t from = 0; from + block <= text.size(); from += block)
        if (FindLineEnd(text, from, from + block) == from + block)
            return true;
    return false;
}
