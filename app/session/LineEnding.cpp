/*
 * Maps each line ending choice to its caption and its bytes, which LineToSend puts after the typed
 * text.
 */
#include "LineEnding.h"

const char* LineEndingCaption(TLineEnding ending) {
    switch (ending) {
    case TLineEnding::CrLf:
        return "CR LF";
    case TLineEnding::Lf:
        return "LF";
    case TLineEnding::Cr:
        return "CR";
    case TLineEnding::None:
        break;
    }
    return "None";
}

std::string LineEndingBytes(TLineEnding ending) {
    switch (ending) {
    case TLineEnding::CrLf:
        return "\r\n";
    case TLineEnding::Lf:
        return "\n";
    case TLineEnding::Cr:
        return "\r";
    case TLineEnding::None:
        break;
    }
    return "";
}

// A line break already at the end of text is kept, and the chosen ending follows it.
std::string LineToSend(const std::string& text, TLineEnding ending) {
    return text + LineEndingBytes(ending);
}
