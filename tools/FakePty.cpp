#include "FakePty.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace {

bool IdFromEnvironment(const char* name, unsigned& id) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return false;
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, id);
    return error == std::errc() && stop == end;
}

// Run through sudo, the pty would belong to root and the user's monitor
// could not open it: give it to the user who ran sudo.
void GiveToSudoUser(const std::string& path) {
    unsigned uid = 0, gid = 0;
    if (geteuid() != 0 || !IdFromEnvironment("SUDO_UID", uid) ||
        !IdFromEnvironment("SUDO_GID", gid))
        return;
    if (chown(path.c_str(), uid, gid) != 0)
        std::perror(("cannot give " + path + " to the sudo user").c_str());
}

bool IsDanglingLink(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode) &&
           stat(path.c_str(), &status) != 0;
}

} // namespace

TFakePty::TFakePty(std::string link) : Link(std::move(link)) {}

TFakePty::~TFakePty() {
    Unplug();
}

bool TFakePty::Plug(std::string& error) {
    char name[256] = {};
    if (openpty(&Master, &KeepSlave, name, nullptr, nullptr) != 0) {
        error = std::string("openpty: ") + std::strerror(errno);
        Master = KeepSlave = -1;
        return false;
    }
    Path = name;
    // Raw, so what the monitor sends arrives unchanged and nothing is echoed
    // back before the monitor sets its own line settings.
    termios t{};
    tcgetattr(Master, &t);
    cfmakeraw(&t);
    tcsetattr(Master, TCSANOW, &t);
    // A monitor that stops reading must never hang the device in a write.
    fcntl(Master, F_SETFL, fcntl(Master, F_GETFL) | O_NONBLOCK);
    GiveToSudoUser(Path);
    if (!Link.empty() && !MakeLink(error)) {
        Unplug();
        return false;
    }
    return true;
}

bool TFakePty::MakeLink(std::string& error) {
    // A link left dangling by a device that was killed is ours to replace;
    // anything else under that name (a real adapter) is not.
    if (IsDanglingLink(Link))
        unlink(Link.c_str());
    if (symlink(Path.c_str(), Link.c_str()) != 0) {
        error = "cannot create " + Link + ": " + std::strerror(errno);
        return false;
    }
    Linked = true;
    return true;
}

void TFakePty::Unplug() {
    if (Linked)
        unlink(Link.c_str());
    Linked = false;
    if (KeepSlave >= 0)
        close(KeepSlave);
    if (Master >= 0)
        close(Master);
    Master = KeepSlave = -1;
    Path.clear();
}
