#include "TextJudge.h"

namespace {

// Garbage that outweighs the share allowed ends a trial at once, and clean
// text with two line ends ends it as readable; fewer bytes wait.
constexpr size_t GarbageToGiveUp = 4;
constexpr size_t BytesForEarlyReadable = 32;
constexpr size_t LineEndsForEarlyReadable = 2;
// Once the time is over: one short line, such as "tick 12" CR LF.
constexpr size_t BytesForReadable = 8;
// A wrong speed breaks nearly every byte's stop bit; a right one breaks
// none, but a byte cut by the speed change may.
constexpr uint64_t ErrorsToGiveUp = 2;
constexpr uint64_t BytesPerErrorAllowed = 20;

bool Printable(uint8_t byte) {
    return (byte >= 0x20 && byte < 0x7F) || byte == '\t' || byte == 0x1B; // ESC: colour codes
}

size_t ContinuationsOf(uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF)
        return 1;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 2;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 3;
    return 0; // a continuation byte, C0, C1 or F5..FF: never a lead
}

// The second byte's range narrows for E0, ED, F0 and F4, so overlong forms,
// surrogates and code points past U+10FFFF are not text.
bool SecondByteFits(uint8_t lead, uint8_t second) {
    uint8_t low = 0x80, high = 0xBF;
    if (lead == 0xE0)
        low = 0xA0;
    else if (lead == 0xED)
        high = 0x9F;
    else if (lead == 0xF0)
        low = 0x90;
    else if (lead == 0xF4)
        high = 0x8F;
    return second >= low && second <= high;
}

} // namespace

void TTextScorer::Add(std::string_view bytes) {
    for (const char c : bytes)
        AddByte(static_cast<uint8_t>(c));
}

void TTextScorer::FinishSequence(bool valid) {
    Counted.Bytes += Partial.size();
    // C1 controls (U+0080..U+009F) are valid UTF-8 but no text.
    if (valid && CodePoint >= 0xA0)
        Counted.Text += Partial.size();
    Partial.clear();
    Needed = 0;
}

void TTextScorer::AddByte(uint8_t byte) {
    if (Needed > 0) {
        const bool fits = Partial.size() == 1
                              ? SecondByteFits(static_cast<uint8_t>(Partial[0]), byte)
                              : (byte & 0xC0) == 0x80;
        if (fits) {
            Partial.push_back(static_cast<char>(byte));
            CodePoint = (CodePoint << 6) | (byte & 0x3F);
            if (--Needed == 0)
                FinishSequence(true);
            return;
        }
        // The character broke off: its bytes are garbage, this one starts afresh.
        FinishSequence(false);
    }
    const bool cr = byte == '\r';
    const bool lf = byte == '\n';
    if (byte >= 0x80) {
        const size_t continuations = ContinuationsOf(byte);
        Partial.assign(1, static_cast<char>(byte));
        if (continuations == 0) {
            FinishSequence(false);
        } else {
            Needed = continuations;
            CodePoint = byte & (0x3F >> continuations);
        }
    } else {
        ++Counted.Bytes;
        if (Printable(byte) || cr || lf)
            ++Counted.Text;
        if (cr || (lf && !AfterCR))
            ++Counted.LineEnds;
    }
    AfterCR = cr;
}

TTextScore TTextScorer::Score() const {
    TTextScore score = Counted;
    score.Bytes += Partial.size();
    return score;
}

TVerdict Judge(const TTextScore& score, std::optional<uint64_t> errors, bool final) {
    if (errors && *errors >= ErrorsToGiveUp && *errors * BytesPerErrorAllowed > score.Bytes)
        return TVerdict::Unreadable;
    const bool textual =
        static_cast<double>(score.Text) >= ReadableShare * static_cast<double>(score.Bytes);
    if (!textual && score.Bytes - score.Text >= GarbageToGiveUp)
        return TVerdict::Unreadable;
    if (textual && score.Bytes >= BytesForEarlyReadable &&
        score.LineEnds >= LineEndsForEarlyReadable)
        return TVerdict::Readable;
    if (!final)
        return TVerdict::Undecided;
    return textual && score.Bytes >= BytesForReadable && score.LineEnds >= 1 ? TVerdict::Readable
                                                                             : TVerdict::Unreadable;
}
