#pragma once
// Whether bytes received at a trial speed read as text: the share of valid
// UTF-8 text and line ends among them, and the line's own error counts where
// the driver keeps them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct TTextScore {
    size_t Bytes = 0;
    size_t Text = 0;     // printable, tab, escape, line ends, whole UTF-8 characters
    size_t LineEnds = 0; // LF, or CR alone; CR LF counts once
};

// Scores bytes as they come; a character split between two chunks counts
// once it is whole.
class TTextScorer {
  public:
    void Add(std::string_view bytes);
    // A character still waiting for its last bytes counts as not text.
    TTextScore Score() const;

  private:
    void AddByte(uint8_t byte);
    void FinishSequence(bool valid);

    TTextScore Counted;
    std::string Partial; // lead and continuation bytes of an unfinished character
    size_t Needed = 0;   // continuation bytes still to come
    uint32_t CodePoint = 0;
    bool AfterCR = false;
};

enum class TVerdict { Undecided, Readable, Unreadable };

// The share of text a readable capture reaches at least.
inline constexpr double ReadableShare = 0.9;

// `errors`: framing and parity errors the driver counted meanwhile, none
// where it keeps no counts. `final`: the time to listen is over, so a
// small but clean capture is enough.
TVerdict Judge(const TTextScore& score, std::optional<uint64_t> errors, bool final);
