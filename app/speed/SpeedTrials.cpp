/*
 * Supplies the ordered list of speeds to try and tells the kind of serial device from its node
 * name and its driver link in sysfs.
 */
#include "SpeedTrials.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr int32_t BootloaderSpeed = 1200;

// The node a path leads to, or the path itself where it leads nowhere.
fs::path Resolved(const std::string& path) {
    std::error_code error;
    const fs::path node = fs::canonical(path, error);
    return error ? fs::path(path) : node;
}

} // namespace

std::vector<int32_t> TrialSpeeds(bool acmDevice) {
    std::vector<int32_t> speeds = {115200,  9600,    57600, 38400,  19200,          230400,
                                   460800,  921600,  74880, 250000, 500000,         1000000,
                                   1500000, 2000000, 4800,  2400,   BootloaderSpeed};
    if (acmDevice)
        std::erase(speeds, BootloaderSpeed);
    return speeds;
}

bool IsAcmDevice(const std::string& path) {
    const auto acm = [](const fs::path& p) { return p.filename().string().starts_with("ttyACM"); };
    // The path's own name is tested first; a link with another name counts too when it leads to a
    // ttyACM node.
    return acm(fs::path(path)) || acm(Resolved(path));
}

bool CountsErrorsOnlyWhenChecking(const std::string& path, const std::string& sysfsRoot) {
    // For /dev/ttyUSB0 this is class/tty/ttyUSB0/device/driver under the root, a link whose last
    // part names the driver. A link that cannot be read gives false.
    const fs::path driver =
        fs::path(sysfsRoot) / "class" / "tty" / Resolved(path).filename() / "device" / "driver";
    std::error_code error;
    const fs::path target = fs::read_symlink(driver, error);
    return !error && target.filename() == "cp210x";
}
