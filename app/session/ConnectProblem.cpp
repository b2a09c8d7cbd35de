/*
 * Builds the texts that explain a failed connect or a refused setting. ConnectFailureReason starts
 * from the error's text and code, then asks the system for more: the device's mode and owner for
 * EACCES, the holding program for a port already open. These lookups run after the failure, when
 * the text is built, so each allows for finding nothing. LineSettingsText supplies both halves of
 * SettingsRefusedReason.
 */
#include "ConnectProblem.h"

#include "BlockSerial.h"
#include "PortHolder.h"
#include "SerialFault.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

namespace {
// getgrgid_r returns 0 with a null result when the group has no entry, so both checks are needed;
// either way the bare number stands in for the name.
std::string GroupName(gid_t gid) {
    group entry{};
    group* found = nullptr;
    std::vector<char> buffer(16384);
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::to_string(gid);
    // gr_name points into buffer, so it has to be copied into the returned string before buffer
    // goes.
    return found->gr_name;
}

std::string UserName(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::to_string(uid);
    return found->pw_name;
}

// Joining the device's group helps only where the group may read and write.
std::string AccessHint(const std::string& path) {
    struct stat status {};
    // stat follows symbolic links, so a linked path is judged by the device node's own mode and
    // owner.
    if (stat(path.c_str(), &status) != 0)
        return " - you need access to the device";
    // Both bits must be set: mode 0660 names the group, while 0640 falls through to the owner.
    const mode_t groupReadWrite = S_IRGRP | S_IWGRP;
    if ((status.st_mode & groupReadWrite) == groupReadWrite)
        return " - join the group \"" + GroupName(status.st_gid) + "\" and log in again";
    return " - only \"" + UserName(status.st_uid) + "\" can open the device";
}
} // namespace

std::string ConnectFailureReason(int32_t code, const std::string& text,
                                 const std::string& devicePath) {
    std::string reason = text + " (" + std::to_string(code) + ")";
    if (code == EACCES)
        reason += AccessHint(devicePath);
    // The code alone reads like a process id; name the program instead.
    if (code == SerialCode::PortOwned || code == EBUSY)
        if (const auto holder = FindPortHolder(devicePath))
            reason +=
                " - " + holder->Name + " (PID " + std::to_string(holder->Pid) + ") has it open";
    return reason;
}

std::string SpeedRefusedReason(int32_t speed, int32_t code, const std::string& text) {
    return "Speed " + std::to_string(speed) + " refused: " + text + " (" + std::to_string(code) +
           ")";
}

std::string LineSettingsText(const TLineSettings& line) {
    // Indexed by TParity's value, so the letters must keep that enum's order.
    static constexpr char ParityLetters[] = {'N', 'O', 'E', 'M', 'S'};
    std::string text = std::to_string(line.Speed) + " " + std::to_string(line.DataBits) +
                       ParityLetters[static_cast<int>(line.Parity)] + std::to_string(line.StopBits);
    if (line.Flow != TFlowControl::None)
        text += std::string(" ") + FlowControlCaption(line.Flow);
    return text;
}

std::string SettingsRefusedReason(const TLineSettings& wanted, const TLineSettings& running) {
    return "Line runs at " + LineSettingsText(running) + ": " + LineSettingsText(wanted) +
           " refused";
}

bool MeansDeviceGone(int32_t code) {
    return ClassifySerialError(code) == TSerialFault::DeviceGone;
}
