#include "PlotLineAssembler.h"

size_t TPlotLineAssembler::FindLineEnd(std::string_view bytes, size_t from) {
    for (size_t i = from; i < bytes.size(); ++i)
        if (bytes[i] == '\r' || bytes[i] == '\n')
            return i;
    return std::string_view::npos;
}

void TPlotLineAssembler::Keep(std::string_view piece) {
    if (Skipping)
        return;
    if (Line.size() + piece.size() > MaxLineBytes) {
        // Not a line of numbers: dropped up to its end.
        Line.clear();
        Skipping = true;
        return;
    }
    Line.append(piece);
}
