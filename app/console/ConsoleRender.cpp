#include "ConsoleRender.h"

#include "HexBytes.h"
#include "Timestamp.h"

namespace {
void AppendLatin1(QString& text, const std::string& ascii) {
    text += QLatin1StringView(ascii.data(), static_cast<qsizetype>(ascii.size()));
}
} // namespace

void RenderConsoleLine(const TConsoleLines& lines, size_t index, const TConsoleOptions& options,
                       TControlForm controls, TAnsiState& ansi, QString& text,
                       std::vector<TStyledRange>& styles) {
    const std::string& bytes = lines[index];
    const std::string_view end = lines.LineEnd(index);
    if (options.Timestamps) {
        AppendLatin1(text, FormatTimestamp(lines.TimeMs(index)));
        text += QChar(' ');
    }
    if (options.Hex) {
        std::string hex;
        AppendHexBytes(hex, bytes);
        if (!bytes.empty() && !end.empty())
            hex += ' ';
        AppendHexBytes(hex, end);
        hex += "  ";
        AppendLatin1(text, hex);
    }
    if (!options.AnsiColours) {
        AppendDisplayText(text, bytes, controls);
    } else {
        std::vector<TStyledRun> runs;
        ParseAnsiLine(bytes, ansi, runs);
        for (const TStyledRun& run : runs) {
            const qsizetype start = text.size();
            AppendDisplayText(text, std::string_view(bytes).substr(run.Offset, run.Length),
                              controls);
            if (run.Style == TTextStyle{})
                continue;
            // Neighbours of one style, split only by a hidden sequence, are
            // one stretch.
            if (!styles.empty() && styles.back().Style == run.Style &&
                styles.back().Start + styles.back().Length == start)
                styles.back().Length += text.size() - start;
            else
                styles.push_back({start, text.size() - start, run.Style});
        }
    }
    if (options.Hex)
        AppendDisplayText(text, end, controls);
}
