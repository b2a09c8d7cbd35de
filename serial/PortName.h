#pragma once
// Reading port numbers out of COMn and /dev/ttySn names.

#include <cstdint>
#include <optional>
#include <string_view>

// Optional leading blanks, sign, base prefix ($, x, X, 0x hex; & octal;
// % binary), at least one digit and nothing after. Values outside 32 bits
// are not integers.
std::optional<int32_t> ReadInteger(std::string_view Text);

// -1 for a name with no port number, else the number (see the .cpp).
int32_t PortNumberOfName(std::string_view Name);
