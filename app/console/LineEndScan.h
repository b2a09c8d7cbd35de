#pragma once
// Finding line ends in received bytes. Under a stream these scans touch
// every byte, so they go sixteen bytes at a time where the CPU can.

#include <cstddef>
#include <string_view>

// First CR or LF in [from, to), or `to`.
size_t FindLineEnd(std::string_view text, size_t from, size_t to);

// Where the newest lines of `text` begin: just after an LF that at least
// `count` line ends follow (a CR, or an LF without a CR before it, each
// end one line). npos when no LF has that many after it.
size_t StartOfNewestLines(std::string_view text, size_t count);

// Whether `text` may hold a run without CR or LF of `maxBytes` or more.
bool MayWrap(std::string_view text, size_t maxBytes);

// How many lines `text` holds when it begins a line and ends with a line
// end (a CR, or an LF without a CR before it, each end one line), and how
// many bytes of line ends.
struct TLineEndCount {
    size_t Lines = 0;
    size_t EndBytes = 0;
};
TLineEndCount CountLineEnds(std::string_view text);
