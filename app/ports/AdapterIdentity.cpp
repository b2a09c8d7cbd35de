/*
 * Identifies a device by finding which udev links resolve to the same file, then matches a
 * remembered identity against those of the devices present. Matching uses the strongest name the
 * remembered identity holds and does not fall back to a weaker one.
 */
#include "AdapterIdentity.h"

#include "DirectoryEntries.h"

#include <sys/stat.h>

#include <algorithm>

namespace {

std::vector<std::string> EntryNames(const std::string& directory) {
    std::vector<std::string> names = DirectoryEntryNames(directory);
    // Directory order is arbitrary; sorting makes the same link win each time when several lead to
    // the device.
    std::sort(names.begin(), names.end());
    return names;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    // An inode number is unique only within its filesystem, so the device is compared too.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The first entry of `directory` that leads to the file `device` is.
std::string EntryLeadingTo(const std::string& directory, const struct stat& device) {
    for (const std::string& name : EntryNames(directory)) {
        struct stat status {};
        // stat follows the link to the device file; a dangling link fails here and is passed over.
        if (stat((directory + name).c_str(), &status) == 0 && SameFile(status, device))
            return name;
    }
    return {};
}

} // namespace

TAdapterIdentity IdentifyAdapter(const std::string& devicePath, const std::string& deviceRoot,
                                 const std::string& sysfsRoot) {
    TAdapterIdentity identity;
    identity.DevicePath = devicePath;
    struct stat device {};
    if (stat(devicePath.c_str(), &device) != 0)
        return identity;
    if (!DescribeAdapter(devicePath, sysfsRoot).Serial.empty())
        identity.ById = EntryLeadingTo(deviceRoot + "serial/by-id/", device);
    identity.ByPath = EntryLeadingTo(deviceRoot + "serial/by-path/", device);
    return identity;
}

std::vector<TAdapterIdentity> IdentifyPresentAdapters(const std::string& deviceRoot,
                                                      const std::string& sysfsRoot) {
    std::vector<TAdapterIdentity> present;
    // Only the callback is used, so the fixed UARTs, which the list adds without calling it, are
    // not identified.
    BuildPortList(deviceRoot, [&](const std::string& name) {
        present.push_back(IdentifyAdapter(deviceRoot + name, deviceRoot, sysfsRoot));
    });
    return present;
}

bool IsSameAdapter(const TAdapterIdentity& wanted, const TAdapterIdentity& candidate) {
    if (!wanted.ById.empty())
        return candidate.ById == wanted.ById;
    if (!wanted.ByPath.empty())
        return candidate.ByPath == wanted.ByPath;
    // Known by its path alone: a device that udev names is another adapter.
    return candidate.ById.empty() && candidate.ByPath.empty() &&
           candidate.DevicePath == wanted.DevicePath;
}

std::optional<std::string> FindAdapter(const TAdapterIdentity& wanted,
                                       const std::vector<TAdapterIdentity>& present) {
    for (const TAdapterIdentity& candidate : present)
        if (IsSameAdapter(wanted, candidate))
            return candidate.DevicePath;
    return std::nullopt;
}

std::optional<std::string> FindAdapterPath(const TAdapterIdentity& wanted,
                                           const std::string& deviceRoot,
                                           const std::string& sysfsRoot) {
    return FindAdapter(wanted, IdentifyPresentAdapters(deviceRoot, sysfsRoot));
}
