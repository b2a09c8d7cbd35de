#pragma once
// Texts of the result codes: the port's own codes 9991 to 10003, the system
// error numbers 1 to 124, and "Unknown Error (N)" for anything else.

#include <cstdint>
#include <string>

std::string SerialErrorText(int32_t Code);
