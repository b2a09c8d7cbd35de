#pragma once
// Reading port numbers out of COMn and /dev/ttySn names.

#include <cstdint>
#include <optional>
#include <string_view>

// Optional leading blanks, sign, base prefix ($, x, X, 0x hex; & octal;
// % binary), at least one digit and nothing after. Values outside 32 bits
// are not integers.
std::optional<int32_t> ReadInteger(std::string_view Text);

// COMn gives n-1 (0 when n is no integer, so -1); /dev/ttySn gives n, or -2
// when n is no integer; any other name gives -1. Case-insensitive prefixes.
int32_t PortNumberOfName(std::string_view Name);
