#include "ConnectProblem.h"

#include <grp.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

namespace {
std::string OwningGroup(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return {};
    group entry{};
    group* found = nullptr;
    std::vector<char> buffer(16384);
    if (getgrgid_r(status.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::to_string(status.st_gid);
    return found->gr_name;
}
} // namespace

std::string ConnectFailureReason(int32_t code, const std::string& text,
                                 const std::string& devicePath) {
    std::string reason = text + " (" + std::to_string(code) + ")";
    if (code == EACCES) {
        const std::string group = OwningGroup(devicePath);
        reason += group.empty() ? " - you need access to the device"
                                : " - you need access to the device: join the group \"" + group +
                                      "\" and log in again";
    }
    return reason;
}

bool MeansDeviceGone(int32_t code) {
    return code == EIO || code == ENXIO || code == ENODEV;
}
