/*
 * Filters directory entries by name pattern and file status, and joins the matches with fixed
 * paths into the port list. A separate lookup finds an entry in such a list by its full text.
 */
#include "PortDiscovery.h"

#include "DirectoryEntries.h"

#include <sys/stat.h>

bool NameMatches(const std::string& pattern, const std::string& name) {
    // Greedy-with-backtrack glob over '*' only; every other byte is literal.
    size_t p = 0, n = 0, starP = std::string::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p;
            ++n;
        } else if (starP != std::string::npos) {
            // Lets the last '*' take one more byte and retries after it. For "*ab" on "aab", the
            // 'b' fails at index 1, so matching restarts there and succeeds.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // A '*' may stand for nothing, so "ttyUSB*" also matches "ttyUSB".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

namespace {
bool IsHiddenName(const std::string& name) {
    return name.size() >= 2 && name[0] == '.' && name[1] != '.';
}
} // namespace

std::vector<std::string> FindDeviceNames(const std::string& directory,
                                         const std::string& namePattern) {
    std::vector<std::string> names;
    for (const std::string& name : DirectoryEntryNames(directory)) {
        if (!NameMatches(namePattern, name) || IsHiddenName(name))
            continue;
        struct stat status {};
        // stat follows links: a link is listed under its own name when its
        // target qualifies, and a dangling one is dropped.
        if (stat((directory + name).c_str(), &status) != 0 || S_ISDIR(status.st_mode))
            continue;
        names.push_back(name);
    }
    return names;
}

std::vector<std::string> BuildPortList(const std::string& directory,
                                       const std::function<void(const std::string&)>& onFound) {
    std::vector<std::string> entries;
    // One pass per pattern puts all USB adapters before the ACM devices, whatever order the
    // directory gives.
    for (const char* pattern : {"ttyUSB*", "ttyACM*"}) {
        for (const std::string& name : FindDeviceNames(directory, pattern)) {
            onFound(name);
            entries.push_back(directory + name);
        }
    }
    // Added without a check that they exist, and not reported to onFound.
    for (const char* fixed : {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"})
        entries.emplace_back(fixed);
    return entries;
}

namespace {
char AsciiLower(char c) {
    // Bytes outside A to Z stay as they are, whatever the locale.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b) {
    // Equal sizes also keep b[i] within bounds below.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}
} // namespace

int FindPortIndex(const std::vector<std::string>& entries, const std::string& name) {
    for (size_t i = 0; i < entries.size(); ++i)
        if (EqualIgnoringAsciiCase(entries[i], name))
            return static_cast<int>(i);
    return -1;
}
