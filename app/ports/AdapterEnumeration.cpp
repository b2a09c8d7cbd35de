/*
 * Builds a text to compare for equality, from the USB bus and device numbers found by climbing
 * sysfs and from the identity of the device node. A path that cannot be examined gives an empty
 * text.
 */
#include "AdapterEnumeration.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

constexpr int MostLevels = 6;

std::string FirstWord(const fs::path& file) {
    std::ifstream in(file);
    std::string word;
    in >> word;
    return word;
}

// busnum-devnum of the USB device above the tty, or empty.
std::string UsbNumbers(const std::string& devicePath, const std::string& sysfsRoot) {
    const std::string name = fs::path(devicePath).filename().string();
    std::error_code error;
    const fs::path root = fs::canonical(sysfsRoot, error);
    if (error || name.empty())
        return {};
    fs::path at = fs::canonical(root / "class/tty" / name / "device", error);
    for (int level = 0; !error && level < MostLevels; ++level) {
        if (fs::exists(at / "devnum", error))
            return FirstWord(at / "busnum") + "-" + FirstWord(at / "devnum");
        // The root is its own parent, so the climb also ends there.
        if (at == root || at == at.parent_path())
            break;
        at = at.parent_path();
    }
    return {};
}

} // namespace

std::string AdapterEnumeration(const std::string& devicePath, const std::string& sysfsRoot) {
    struct stat link {};
    struct stat node {};
    // lstat describes a link itself and stat its target, so a recreated link shows even when the
    // node stays; without a link both inodes are equal.
    if (lstat(devicePath.c_str(), &link) != 0 || stat(devicePath.c_str(), &node) != 0)
        return {};
    return UsbNumbers(devicePath, sysfsRoot) + " " + std::to_string(link.st_ino) + ":" +
           std::to_string(node.st_ino) + ":" + std::to_string(node.st_rdev);
}
