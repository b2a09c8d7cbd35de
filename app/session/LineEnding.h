#pragma once
// What Enter and Send append to the typed text.

#include <string>

enum class TLineEnding { CrLf, Lf, Cr, None };

// The menu's choices, in its order; CR LF is chosen at start.
inline constexpr TLineEnding LineEndings[] = {TLineEnding::CrLf, TLineEnding::Lf, TLineEnding::Cr,
                                              TLineEnding::None};
inline constexpr TLineEnding DefaultLineEnding = TLineEnding::CrLf;

// "CR LF", "LF", "CR", "None".
const char* LineEndingCaption(TLineEnding ending);
std::string LineEndingBytes(TLineEnding ending);
// The bytes that go out for `text`.
std::string LineToSend(const std::string& text, TLineEnding ending);
