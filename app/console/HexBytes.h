#pragma once
// Bytes as the hex view shows them.

#include <string>
#include <string_view>

// Two upper-case hex digits per byte, single spaces between: "41 54 0D 0A".
void AppendHexBytes(std::string& out, std::string_view bytes);

// Bytes per row of the hex view.
inline constexpr size_t HexRowBytes = 16;
