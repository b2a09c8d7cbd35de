#include "AnsiSgr.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {
constexpr char Esc = '\x1b';

// One parameter of an SGR sequence, with its colon-separated parts.
struct TParameter {
    static constexpr size_t MaxParts = 6;
    unsigned Parts[MaxParts];
    size_t Count; // parts given; 0 for an empty parameter
};

// Splits "1;38:2::10:20:30;4" into parameters; an empty one reads as 0,
// values stop at 65535.
size_t SplitParameters(std::string_view text, TParameter* out, size_t max) {
    size_t count = 0;
    TParameter current{};
    size_t part = 0;
    const auto finish = [&] {
        if (count < max)
            out[count++] = current;
        current = TParameter{};
        part = 0;
    };
    for (const char c : text) {
        if (c == ';') {
            finish();
        } else if (c == ':') {
            if (part + 1 < TParameter::MaxParts)
                ++part;
            current.Count = part + 1;
        } else if (c >= '0' && c <= '9') {
            unsigned& value = current.Parts[part];
            value = value >= 65535 ? 65535 : value * 10 + static_cast<unsigned>(c - '0');
            current.Count = part + 1;
        }
    }
    finish();
    return count;
}

// Reads a 256-colour or RGB colour from `parts` (after the 38 or 48).
bool ReadExtendedColour(const unsigned* parts, size_t count, TAnsiColour& colour) {
    if (count >= 2 && parts[0] == 5) {
        if (parts[1] > 255)
            return false;
        colour = {TAnsiColour::Indexed, static_cast<uint8_t>(parts[1])};
        return true;
    }
    if (count >= 4 && parts[0] == 2) {
        // The colon form may carry a colour space first: 2::r:g:b.
        const unsigned* rgb = count >= 5 ? parts + 2 : parts + 1;
        if (rgb[0] > 255 || rgb[1] > 255 || rgb[2] > 255)
            return false;
        colour = {TAnsiColour::Rgb, 0, static_cast<uint8_t>(rgb[0]), static_cast<uint8_t>(rgb[1]),
                  static_cast<uint8_t>(rgb[2])};
        return true;
    }
    return false;
}

void ApplySgr(std::string_view text, TTextStyle& style) {
    // Left unset: only the `count` filled in are read, and clearing all 64
    // would cost more than a short sequence's whole parse.
    TParameter parameters[TAnsiState::MaxParameters];
    const size_t count = SplitParameters(text, parameters, TAnsiState::MaxParameters);
    for (size_t k = 0; k < count; ++k) {
        const TParameter& p = parameters[k];
        const unsigned n = p.Parts[0];
        if (n == 38 || n == 48) {
            TAnsiColour& target = n == 38 ? style.Foreground : style.Background;
            if (p.Count > 1) {
                ReadExtendedColour(p.Parts + 1, p.Count - 1, target);
                continue;
            }
            // The semicolon form takes the parameters that follow.
            unsigned rest[5] = {};
            size_t taken = 0;
            const size_t wanted = k + 1 < count && parameters[k + 1].Parts[0] == 2 ? 4 : 2;
            while (taken < wanted && k + 1 < count)
                rest[taken++] = parameters[++k].Parts[0];
            ReadExtendedColour(rest, taken, target);
        } else if (n == 0) {
            style = TTextStyle{};
        } else if (n == 1) {
            style.Bold = true;
        } else if (n == 22) {
            style.Bold = false;
        } else if (n >= 30 && n <= 37) {
            style.Foreground = {TAnsiColour::Indexed, static_cast<uint8_t>(n - 30)};
        } else if (n == 39) {
            style.Foreground = {};
        } else if (n >= 40 && n <= 47) {
            style.Background = {TAnsiColour::Indexed, static_cast<uint8_t>(n - 40)};
        } else if (n == 49) {
            style.Background = {};
        } else if (n >= 90 && n <= 97) {
            style.Foreground = {TAnsiColour::Indexed, static_cast<uint8_t>(n - 90 + 8)};
        } else if (n >= 100 && n <= 107) {
            style.Background = {TAnsiColour::Indexed, static_cast<uint8_t>(n - 100 + 8)};
        }
    }
}

void EndSequence(TAnsiState& state) {
    state.InSequence = false;
    state.NotSgr = false;
    state.ParameterLength = 0;
}

// Goes on with the sequence in `state` from line[i]; returns where the
// text after it starts, or line.size() while the sequence goes on. With
// `pauseAtLineEnd` a CR or LF returns its place and leaves the sequence
// open, so a caller that holds many lines finds their ends without a scan
// ahead per sequence.
template <bool pauseAtLineEnd>
size_t ContinueSequence(std::string_view line, size_t i, TAnsiState& state) {
    for (; i < line.size(); ++i) {
        const auto b = static_cast<unsigned char>(line[i]);
        if (b >= 0x30 && b <= 0x3F) {
            // A private marker (< = > ?) makes it some other sequence.
            if (b >= 0x3C && state.ParameterLength == 0)
                state.NotSgr = true;
            if (state.ParameterLength < TAnsiState::MaxParameters)
                state.Parameters[state.ParameterLength++] = static_cast<char>(b);
            else
                state.NotSgr = true;
        } else if (b >= 0x20 && b <= 0x2F) {
            state.NotSgr = true;
        } else if (b >= 0x40 && b <= 0x7E) {
            if (b == 'm' && !state.NotSgr)
                ApplySgr({state.Parameters, state.ParameterLength}, state.Style);
            EndSequence(state);
            return i + 1;
        } else {
            if (pauseAtLineEnd && (b == '\r' || b == '\n'))
                return i;
            EndSequence(state);
            return i;
        }
    }
    return i;
}

template <typename Show> void Parse(std::string_view line, TAnsiState& state, Show&& show) {
    size_t i = 0;
    while (i < line.size()) {
        if (state.InSequence) {
            i = ContinueSequence<false>(line, i, state);
            continue;
        }
        // Text up to the next ESC that starts a CSI.
        size_t from = i;
        size_t esc = i;
        for (;;) {
            const void* hit = std::memchr(line.data() + esc, Esc, line.size() - esc);
            if (hit == nullptr) {
                esc = line.size();
                break;
            }
            esc = static_cast<size_t>(static_cast<const char*>(hit) - line.data());
            if (esc + 1 < line.size() && line[esc + 1] == '[')
                break;
            ++esc;
        }
        if (esc > from)
            show(from, esc - from, state.Style);
        if (esc >= line.size())
            break;
        state.InSequence = true;
        i = esc + 2;
    }
}
} // namespace

void ParseAnsiLine(std::string_view line, TAnsiState& state, std::vector<TStyledRun>& runs) {
    Parse(line, state, [&runs](size_t offset, size_t length, const TTextStyle& style) {
        runs.push_back({offset, length, style});
    });
}

void SkipAnsiLine(std::string_view line, TAnsiState& state) {
    // A line holds no CR or LF: it is many lines of one.
    SkipAnsiLines(line, state);
}

size_t FindSequenceStart(std::string_view text, size_t from) {
    size_t i = from;
#ifdef __SSE2__
    const __m128i esc = _mm_set1_epi8(Esc);
    const __m128i bracket = _mm_set1_epi8('[');
    for (; i + 17 <= text.size(); i += 16) {
        const auto* at = reinterpret_cast<const __m128i*>(text.data() + i);
        const __m128i here = _mm_loadu_si128(at);
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i + 1));
        const int hits = _mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(here, esc), _mm_cmpeq_epi8(next, bracket)));
        if (hits != 0)
            return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
    }
#endif
    for (; i + 1 < text.size(); ++i)
        if (text[i] == Esc && text[i + 1] == '[')
            return i;
    return text.size();
}

namespace {
// Where the last bare reset (ESC '[' 'm') at or after `from` begins, or npos.
size_t FindLastReset(std::string_view text, size_t from) {
    for (size_t end = text.size(); end > from;) {
        const void* hit = memrchr(text.data() + from, Esc, end - from);
        if (hit == nullptr)
            break;
        const size_t esc = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
        if (text.substr(esc, 3) == "\x1b[m")
            return esc;
        end = esc;
    }
    return std::string_view::npos;
}
} // namespace

void SkipAnsiLines(std::string_view lines, TAnsiState& state) {
    const auto isLineEnd = [](char c) { return c == '\r' || c == '\n'; };
    // Every ESC '[' starts a sequence, within one or not (its ESC cuts the
    // one before), so a bare reset leaves a state that nothing before it
    // changes. Text dense with sequences is passed over from the last one.
    constexpr int SequencesBeforeLookingBack = 32;
    int sequences = 0;
    size_t i = 0;
    while (i < lines.size()) {
        if (state.InSequence) {
            // Line ends belong to no line: a sequence runs on past them.
            if (isLineEnd(lines[i])) {
                ++i;
                continue;
            }
            i = ContinueSequence<true>(lines, i, state);
            continue;
        }
        // Only a '[' on the same line starts a sequence; a line end is no '['.
        const size_t start = FindSequenceStart(lines, i);
        if (start == lines.size())
            break;
        if (++sequences == SequencesBeforeLookingBack) {
            const size_t reset = FindLastReset(lines, start);
            if (reset != std::string_view::npos) {
                state = TAnsiState{};
                i = reset + 3;
                continue;
            }
        }
        state.InSequence = true;
        i = start + 2;
    }
}
