#include "ConsoleRender.h"

#include "HexBytes.h"
#include "Timestamp.h"
#include "Utf8.h"

#include <algorithm>

namespace {
void AppendLatin1(QString& text, const std::string& ascii) {
    text += QLatin1StringView(ascii.data(), static_cast<qsizetype>(ascii.size()));
}
} // namespace

namespace {
// Where each hex row's text begins: at the first character that starts at
// or after the row's first byte, so a character is shown once, in the row
// where it begins. The last entry is the end of `bytes`.
std::vector<size_t> RowTextStarts(std::string_view bytes) {
    std::vector<size_t> starts{0};
    size_t i = 0;
    while (i < bytes.size()) {
        const size_t next = i + ReadUtf8(bytes, i).Length;
        while (next < bytes.size() && next >= starts.size() * HexRowBytes)
            starts.push_back(next);
        i = next;
    }
    while (starts.size() * HexRowBytes < bytes.size())
        starts.push_back(bytes.size());
    starts.push_back(bytes.size());
    return starts;
}

// The visible text of `bytes` from `from` to `to`, coloured by `runs`.
// `next` is the first run that may still reach `from`: spans asked for in
// rising order go through the runs once, not once per hex row.
void AppendStyledText(QString& text, std::string_view bytes, size_t from, size_t to,
                      const std::vector<TStyledRun>& runs, size_t& next, TControlForm controls,
                      std::vector<TStyledRange>& styles) {
    while (next < runs.size() && runs[next].Offset + runs[next].Length <= from)
        ++next;
    for (size_t k = next; k < runs.size() && runs[k].Offset < to; ++k) {
        const TStyledRun& run = runs[k];
        const size_t start = std::max(from, run.Offset);
        const size_t end = std::min(to, run.Offset + run.Length);
        if (start >= end)
            continue;
        const qsizetype at = text.size();
        AppendDisplayText(text, bytes.substr(start, end - start), controls);
        if (run.Style == TTextStyle{})
            continue;
        // Neighbours of one style, split only by a hidden sequence, are
        // one stretch.
        if (!styles.empty() && styles.back().Style == run.Style &&
            styles.back().Start + styles.back().Length == at)
            styles.back().Length += text.size() - at;
        else
            styles.push_back({at, text.size() - at, run.Style});
    }
}

// Hex view: rows of 16 bytes, line end included, each with the text of its
// bytes beside a hex column of one width, so the texts line up.
void RenderHexRows(std::string_view bytes, std::string_view end, qsizetype indent,
                   const std::vector<TStyledRun>* runs, TControlForm controls, QString& text,
                   std::vector<TStyledRange>& styles) {
    std::string all(bytes);
    all += end;
    const std::vector<size_t> starts = RowTextStarts(all);
    const size_t rows = starts.size() - 1;
    size_t nextRun = 0;
    for (size_t row = 0; row < rows; ++row) {
        if (row > 0) {
            // A break inside the pane's line: the console line stays one
            // line for trimming, finding and keeping the view's place.
            text += QChar(QChar::LineSeparator);
            text += QString(indent, QChar(' '));
        }
        const size_t first = row * HexRowBytes;
        std::string hex;
        AppendHexBytes(hex, std::string_view(all).substr(first, HexRowBytes));
        hex.resize(HexRowBytes * 3 - 1, ' ');
        hex += "  ";
        AppendLatin1(text, hex);
        const size_t from = starts[row], to = starts[row + 1];
        const size_t textEnd = std::min(to, bytes.size());
        if (from < textEnd) {
            if (runs)
                AppendStyledText(text, bytes, from, textEnd, *runs, nextRun, controls, styles);
            else
                AppendDisplayText(text, bytes.substr(from, textEnd - from), controls);
        }
        const size_t endFrom = std::max(from, bytes.size());
        if (endFrom < to)
            AppendDisplayText(text, std::string_view(all).substr(endFrom, to - endFrom), controls);
    }
}
} // namespace

void RenderConsoleLine(const TConsoleLines& lines, size_t index, const TConsoleOptions& options,
                       TControlForm controls, TAnsiState& ansi, QString& text,
                       std::vector<TStyledRange>& styles) {
    const std::string_view bytes = lines[index];
    const std::string_view end = lines.LineEnd(index);
    const qsizetype lineStart = text.size();
    if (options.Timestamps) {
        AppendLatin1(text, FormatTimestamp(lines.TimeMs(index)));
        text += QChar(' ');
    }
    std::vector<TStyledRun> runs;
    if (options.AnsiColours)
        ParseAnsiLine(bytes, ansi, runs);
    if (options.Hex) {
        RenderHexRows(bytes, end, text.size() - lineStart, options.AnsiColours ? &runs : nullptr,
                      controls, text, styles);
    } else if (options.AnsiColours) {
        size_t nextRun = 0;
        AppendStyledText(text, bytes, 0, bytes.size(), runs, nextRun, controls, styles);
    } else {
        AppendDisplayText(text, bytes, controls);
    }
}
