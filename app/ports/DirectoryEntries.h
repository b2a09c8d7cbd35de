#pragma once
// The names in a folder, for the device and link listings.

#include <string>
#include <vector>

// Every entry of `directory` but "." and "..", in the order the system
// lists them; none when it cannot be read.
std::vector<std::string> DirectoryEntryNames(const std::string& directory);
