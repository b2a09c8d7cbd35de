/*
 * Splits a byte stream into console lines and renders each as text, to be compared with what the
 * console and its pane hold. Update does the split and keeps the newest lines, FromEnd hands them
 * out counted from the end, and ReferenceRender builds a line's text. The split and the display
 * both find characters with CharacterAt. The escape state passes by reference from one line to the
 * next, so lines are to be rendered oldest first, beginning with the state kept for the oldest
 * held line.
 */
#include "ConsoleReference.h"

#include <QByteArray>
#include <QChar>
#include <QDateTime>

#include <algorithm>

namespace {
constexpr size_t Cap = 4096;

// Decodes the character at s[i] bit by bit and judges it by its value.
// Returns its length, 1 for an invalid byte, or 0 when s ends inside what
// could still become a valid character.
size_t CharacterAt(const std::string& s, size_t i, char32_t* value = nullptr) {
    const auto lead = static_cast<unsigned char>(s[i]);
    if (lead < 0x80) {
        if (value)
            *value = lead;
        return 1;
    }
    size_t length;
    if ((lead >> 5) == 0x6)
        length = 2;
    else if ((lead >> 4) == 0xE)
        length = 3;
    else if ((lead >> 3) == 0x1E)
        length = 4;
    else
        return 1;
    // Tries the bytes that are there; missing ones are tried with every
    // continuation byte that could come.
    const auto judge = [&](const char* bytes) {
        // The mask keeps the lead's own value bits: five for two bytes, four for three, three for
        // four. E2 82 AC gives 2, then 0x82, then 0x20AC.
        char32_t cp = lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(bytes[k]);
            if ((c & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // The least value each length may carry, so longer forms of small values fail: C0 80 comes
        // to 0, under 0x80. Surrogates and values past 0x10FFFF fail too.
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        if (value)
            *value = cp;
        return true;
    };
    const size_t have = std::min(length, s.size() - i);
    char bytes[4] = {'\x80', '\x80', '\x80', '\x80'};
    s.copy(bytes, have, i);
    if (have == length)
        return judge(bytes) ? length : 1;
    // The second byte settles whether a valid value can still come, so only it is varied and later
    // ones stay 0x80. After E0, 80 to 9F fall under 0x800 but A0 fits, so the answer is 0; after
    // F5 none fits and it is 1. When 0 is returned, `value` may hold a trial's value and means
    // nothing.
    for (int c = 0x80; c <= 0xBF; ++c) {
        if (have == 1)
            bytes[1] = static_cast<char>(c);
        if (judge(bytes))
            return 0;
    }
    return 1;
}

void AppendHex(QString& out, char32_t cp) {
    out += QString::asprintf("<U+%04X>", static_cast<unsigned>(cp));
}
} // namespace

void TReferenceLines::Update(const std::string& stream) {
    // Lines after the last LF are split anew on each call, because more bytes can change them: a
    // CR at the end may turn out to be the first half of CR LF, and a cut character may be
    // completed.
    Recent.clear();
    TReferenceLine line;
    line.Start = Restart;
    bool open = false;      // `line` has begun and has no end yet
    bool afterWrap = false; // the line before wrapped: a line end here is its end
    size_t i = Restart;
    while (i < stream.size()) {
        const char c = stream[i];
        // Tested before the cap, so a line of exactly 4096 bytes takes the end that follows it and
        // leaves no empty line behind.
        if (c == '\r' || c == '\n') {
            const size_t from = i;
            ++i;
            if (c == '\r' && i < stream.size() && stream[i] == '\n')
                ++i;
            if (afterWrap) {
                Recent.back().End = stream.substr(from, i - from);
            } else {
                line.End = stream.substr(from, i - from);
                Recent.push_back(line);
            }
            line = TReferenceLine{};
            line.Start = i;
            open = false;
            afterWrap = false;
            if (stream[i - 1] == '\n') {
                for (TReferenceLine& done : Recent)
                    Stable.push_back(std::move(done));
                Recent.clear();
                Restart = i;
            }
            continue;
        }
        afterWrap = false;
        const size_t length = CharacterAt(stream, i);
        // A wrap consumes nothing: the next pass puts the same character into the new line. With
        // 4095 bytes held, a two-byte character would make 4097, so it moves over whole.
        if (line.Bytes.size() == Cap || (length != 0 && line.Bytes.size() + length > Cap)) {
            Recent.push_back(line);
            line = TReferenceLine{};
            line.Start = i;
            afterWrap = true;
            continue;
        }
        if (length == 0) {
            // The rest may still become one character: it waits in the
            // unfinished line, past the cap if need be.
            line.Bytes.append(stream, i);
            open = true;
            break;
        }
        line.Bytes.append(stream, i, length);
        open = true;
        i += length;
    }
    // A stream that stops right after a line end adds no empty line: one letter and an LF make one
    // line, not two.
    if (open)
        Recent.push_back(line);
    // The console never holds more than its limit; keep a margin.
    while (Stable.size() > 1000) {
        // Runs the line through the escape scan before it goes, for the state alone, so InSequence
        // stays right for the oldest line left. Kept grows so that Count does not drop.
        ReferenceWithoutEscapes(Stable.front().Bytes, InSequence);
        Stable.pop_front();
        ++Kept;
    }
}

const TReferenceLine& TReferenceLines::FromEnd(size_t back) const {
    if (back < Recent.size())
        return Recent[Recent.size() - 1 - back];
    // Needs back < Held(), or the index wraps round. With two recent lines, back 3 skips both and
    // gives the last stable line but one.
    return Stable[Stable.size() - 1 - (back - Recent.size())];
}

std::vector<std::string> ReferenceWithoutEscapes(const std::string& bytes, bool& inSequence) {
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (inSequence) {
            if (b >= 0x20 && b <= 0x3F)
                continue;
            // A byte outside 0x20 to 0x3F ends the sequence. 0x40 to 0x7E belongs to it and is
            // dropped; another byte is text, or an ESC that may start the next one. The new piece
            // keeps the bytes on either side from joining into one character.
            inSequence = false;
            pieces.emplace_back();
            if (b >= 0x40 && b <= 0x7E)
                continue;
        }
        if (b == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            inSequence = true;
            ++i;
            continue;
        }
        pieces.back() += static_cast<char>(b);
    }
    return pieces;
}

namespace {
// The byte ranges of `bytes` that are not escape sequences, each shown on
// its own, as ReferenceWithoutEscapes splits them.
std::vector<std::pair<size_t, size_t>> VisibleRanges(const std::string& bytes, bool& inSequence) {
    std::vector<std::pair<size_t, size_t>> ranges{{0, 0}};
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (inSequence) {
            if (b >= 0x20 && b <= 0x3F)
                continue;
            inSequence = false;
            ranges.push_back({i, i});
            if (b >= 0x40 && b <= 0x7E) {
                ranges.back() = {i + 1, i + 1};
                continue;
            }
        }
        if (b == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            inSequence = true;
            ++i;
            continue;
        }
        if (ranges.back().second != i)
            ranges.push_back({i, i});
        ranges.back().second = i + 1;
    }
    return ranges;
}

// Hex view: rows of 16 bytes of the line and its end, the hex padded to one
// width, beside it the characters that begin in the row; later rows follow
// a line separator, indented past the timestamp.
QString ReferenceHexRows(const TReferenceLine& line, bool ansi, bool& inSequence,
                         qsizetype indent) {
    const std::string all = line.Bytes + line.End;
    const size_t rows = all.empty() ? 1 : (all.size() + 15) / 16;
    std::vector<size_t> charStarts;
    for (size_t i = 0; i < all.size();) {
        charStarts.push_back(i);
        // A character cut short has length 0; the step of at least one keeps the loop moving.
        i += std::max<size_t>(1, CharacterAt(all, i));
    }
    const auto firstStartFrom = [&](size_t at) {
        for (size_t start : charStarts)
            if (start >= at)
                return start;
        return all.size();
    };
    std::vector<std::pair<size_t, size_t>> visible{{0, line.Bytes.size()}};
    if (ansi)
        visible = VisibleRanges(line.Bytes, inSequence);
    QString out;
    for (size_t row = 0; row < rows; ++row) {
        if (row > 0)
            out += QChar(QChar::LineSeparator) + QString(indent, QChar(' '));
        QString hex = QString::fromLatin1(
            QByteArray::fromStdString(all.substr(row * 16, 16)).toHex(' ').toUpper());
        // Sixteen bytes take 32 digits and 15 spaces, 47 in all, so the text beside a shorter row
        // still lines up.
        out += hex.leftJustified(47, QChar(' ')) + "  ";
        // A character stands whole in the row of its first byte: three bytes from offset 15 show
        // in row 0, and the text of row 1 starts at 18.
        const size_t from = firstStartFrom(row * 16);
        const size_t to = row + 1 == rows ? all.size() : firstStartFrom((row + 1) * 16);
        const size_t textEnd = std::min(to, line.Bytes.size());
        for (const auto& [start, end] : visible) {
            const size_t a = std::max(start, from), b = std::min(end, textEnd);
            if (a < b)
                out += ReferenceDisplay(line.Bytes.substr(a, b - a));
        }
        const size_t endFrom = std::max(from, line.Bytes.size());
        if (endFrom < to)
            out += ReferenceDisplay(all.substr(endFrom, to - endFrom));
    }
    return out;
}
} // namespace

QString ReferenceRender(const TReferenceLine& line, const TReferenceOptions& options,
                        int64_t timeMs, bool& inSequence) {
    QString out;
    if (options.Timestamps)
        out += QDateTime::fromMSecsSinceEpoch(timeMs).toString("HH:mm:ss.zzz ");
    if (options.Hex)
        return out + ReferenceHexRows(line, options.AnsiColours, inSequence, out.size());
    if (options.AnsiColours) {
        for (const std::string& piece : ReferenceWithoutEscapes(line.Bytes, inSequence))
            out += ReferenceDisplay(piece);
    } else {
        out += ReferenceDisplay(line.Bytes);
    }
    return out;
}

QString ReferenceDisplay(const std::string& line) {
    QString out;
    out.reserve(static_cast<qsizetype>(line.size()));
    size_t i = 0;
    while (i < line.size()) {
        char32_t cp = 0;
        const size_t length = CharacterAt(line, i, &cp);
        // Only one byte is passed over, so each byte of a broken or cut character gets its own
        // mark: E2 82 at the end gives two.
        if (length <= 1 && static_cast<unsigned char>(line[i]) >= 0x80) {
            out += QChar(0xFFFD);
            ++i;
            continue;
        }
        i += length;
        if (cp == '\t') {
            out += QChar('\t');
        } else if (cp < 0x20) {
            out += QChar(static_cast<char16_t>(0x2400 + cp));
        } else if (cp == 0x7F) {
            out += QChar(0x2421);
        } else if (cp < 0xA0 && cp >= 0x80) {
            AppendHex(out, cp);
        } else if ((cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE) {
            AppendHex(out, cp);
        } else {
            // Spelled out too, since a raw U+2028 in a line would be the same character that parts
            // hex rows.
            const auto category = QChar::category(cp);
            if (category == QChar::Other_Format || category == QChar::Separator_Line ||
                category == QChar::Separator_Paragraph)
                AppendHex(out, cp);
            else if (cp > 0xFFFF)
                out += QString::fromUcs4(&cp, 1);
            else
                out += QChar(static_cast<char16_t>(cp));
        }
    }
    return out;
}
