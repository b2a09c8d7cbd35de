/*
 * Turns a plot's history into CSV text and passes it piece by piece to a callback. The history
 * overload first copies the held samples into a table, then formats from that copy. One buffer is
 * filled row by row, handed over when it reaches PieceBytes, and reused.
 */
#include "PlotCsv.h"

#include <charconv>
#include <cmath>

namespace {
constexpr size_t PieceBytes = 1 << 20;

// Quoted where a name holds what would break the row.
void AppendName(std::string& out, std::string_view name) {
    if (name.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += name;
        return;
    }
    // Quotes inside are doubled, so a"b becomes "a""b".
    out += '"';
    for (const char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}
} // namespace

void AppendPlotValue(std::string& out, double value) {
    if (std::isnan(value))
        return;
    // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308,
    // so to_chars has room.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

TPlotTable CopyPlotTable(const TPlotHistory& history) {
    TPlotTable table;
    for (size_t i = 0; i < history.ChannelCount(); ++i) {
        table.Names.push_back(history.Name(i));
        std::vector<double>& column = table.Columns.emplace_back();
        column.reserve(static_cast<size_t>(history.SampleCount() - history.Oldest()));
        // Value gives NaN before a channel's start, so late channels are padded and the columns
        // stay equally long; the writer takes its row count from the first.
        for (int64_t sample = history.Oldest(); sample < history.SampleCount(); ++sample)
            column.push_back(history.Channel(i).Value(sample));
    }
    return table;
}

bool WritePlotCsv(const TPlotHistory& history, const std::function<bool(std::string_view)>& write) {
    return WritePlotCsv(CopyPlotTable(history), write);
}

bool WritePlotCsv(const TPlotTable& table, const std::function<bool(std::string_view)>& write) {
    std::string piece;
    piece.reserve(PieceBytes + 4096);
    const size_t channels = table.Names.size();
    for (size_t i = 0; i < channels; ++i) {
        if (i > 0)
            piece += ',';
        AppendName(piece, table.Names[i]);
    }
    piece += "\r\n";
    const size_t rows = channels == 0 ? 0 : table.Columns[0].size();
    for (size_t row = 0; row < rows; ++row) {
        for (size_t i = 0; i < channels; ++i) {
            if (i > 0)
                piece += ',';
            AppendPlotValue(piece, table.Columns[i][row]);
        }
        piece += "\r\n";
        if (piece.size() >= PieceBytes) {
            if (!write(piece))
                return false;
            piece.clear();
        }
    }
    // The rest, possibly empty. A view holds only until write returns, as the buffer is reused.
    return write(piece);
}
