/*
 * Finds who has a device open by walking the process directories in ascending id order and
 * examining what each descriptor refers to. Comparison is by device number, so the path used to
 * open it does not matter. Processes that end or cannot be read during the walk are passed over.
 */
#include "PortHolder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <memory>
#include <vector>

namespace {
std::optional<pid_t> ProcessId(const char* name) {
    pid_t pid = 0;
    const char* end = name + std::char_traits<char>::length(name);
    const auto [at, error] = std::from_chars(name, end, pid);
    // The whole name must be a number: "self" fails to parse, and "12a" stops before the end.
    if (error != std::errc() || at != end || pid <= 0)
        return std::nullopt;
    return pid;
}

std::vector<pid_t> ProcessIds(const std::string& procRoot) {
    std::vector<pid_t> pids;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(procRoot.c_str()), closedir);
    if (!dir)
        return pids;
    while (const dirent* entry = readdir(dir.get()))
        if (const auto pid = ProcessId(entry->d_name))
            pids.push_back(*pid);
    // Sorted as numbers, so 9 comes before 10.
    std::sort(pids.begin(), pids.end());
    return pids;
}

// stat() follows each fd's link to what it is open on; a device node
// matches by its device number, whatever path it was opened under.
bool HasOpen(const std::string& fdDirectory, dev_t device) {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(fdDirectory.c_str()), closedir);
    if (!dir)
        return false;
    while (const dirent* entry = readdir(dir.get())) {
        if (entry->d_name[0] == '.')
            continue;
        struct stat target {};
        // Only a device node's st_rdev names a device, hence the character device test first.
        if (stat((fdDirectory + '/' + entry->d_name).c_str(), &target) == 0 &&
            S_ISCHR(target.st_mode) && target.st_rdev == device)
            return true;
    }
    return false;
}

std::string CommandName(const std::string& processDirectory) {
    std::ifstream comm(processDirectory + "/comm");
    std::string name;
    // getline drops the newline that ends comm; if the process has gone, the name stays empty.
    std::getline(comm, name);
    return name;
}
} // namespace

std::optional<TPortHolder> FindPortHolder(const std::string& devicePath,
                                          const std::string& procRoot) {
    struct stat device {};
    if (stat(devicePath.c_str(), &device) != 0 || !S_ISCHR(device.st_mode))
        return std::nullopt;
    const pid_t self = getpid();
    for (const pid_t pid : ProcessIds(procRoot)) {
        // This program's own descriptor on the port would otherwise count as a holder.
        if (pid == self)
            continue;
        const std::string directory = procRoot + '/' + std::to_string(pid);
        if (HasOpen(directory + "/fd", device.st_rdev))
            return TPortHolder{pid, CommandName(directory)};
    }
    return std::nullopt;
}
