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
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

bool WritePlotCsv(const TPlotHistory& history, const std::function<bool(std::string_view)>& write) {
    std::string piece;
    piece.reserve(PieceBytes + 4096);
    const size_t channels = history.ChannelCount();
    for (size_t i = 0; i < channels; ++i) {
        if (i > 0)
            piece += ',';
        AppendName(piece, history.Name(i));
    }
    piece += "\r\n";
    for (int64_t sample = history.Oldest(); sample < history.SampleCount(); ++sample) {
        for (size_t i = 0; i < channels; ++i) {
            if (i > 0)
                piece += ',';
            AppendPlotValue(piece, history.Channel(i).Value(sample));
        }
        piece += "\r\n";
        if (piece.size() >= PieceBytes) {
            if (!write(piece))
                return false;
            piece.clear();
        }
    }
    return write(piece);
}
