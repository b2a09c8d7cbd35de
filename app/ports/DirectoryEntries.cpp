/*
 * Collects a folder's names through a handle that unique_ptr closes on every return; after a
 * failed open it holds null and closes nothing.
 */
#include "DirectoryEntries.h"

#include <dirent.h>

#include <memory>

std::vector<std::string> DirectoryEntryNames(const std::string& directory) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory.c_str()), closedir);
    if (!dir)
        return names;
    while (dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    return names;
}
