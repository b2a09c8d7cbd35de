/*
 * Turns inotify events on the device directory and udev's link folders into two signals. Each
 * watch descriptor maps to the kind of folder it stands for, which decides what an event means.
 * The notifier starts a read that drains the queue, gathers flags, renews the folder watches if
 * needed and only then emits, so a burst gives at most one of each signal.
 */
#include "DeviceWatcher.h"

#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

namespace {
// Names only: a write to a device also counts as a change of its entry, and
// the monitor's own sending must not wake the port list.
constexpr uint32_t EntryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

bool IsAdapterName(const char* name) {
    return NameMatches("ttyUSB*", name) || NameMatches("ttyACM*", name);
}
} // namespace

TDeviceWatcher::TDeviceWatcher(const std::string& directory, QObject* parent)
    : QObject(parent), Directory(directory), Fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (Fd < 0)
        return;
    Watch(Directory, TWatched::Devices);
    WatchLinkFolders();
    Notifier = std::make_unique<QSocketNotifier>(Fd, QSocketNotifier::Read);
    connect(Notifier.get(), &QSocketNotifier::activated, this, [this] { ReadEvents(); });
}

TDeviceWatcher::~TDeviceWatcher() {
    Notifier.reset(); // before its descriptor closes
    if (Fd >= 0)
        close(Fd);
}

void TDeviceWatcher::Watch(const std::string& path, TWatched what) {
    const uint32_t events =
        what == TWatched::Devices ? EntryEvents | IN_ATTRIB | IN_DELETE_SELF : EntryEvents;
    // A folder that does not exist yet fails here and is simply not recorded.
    const int wd = inotify_add_watch(Fd, path.c_str(), events | IN_ONLYDIR);
    // Watching a folder again returns its existing descriptor, so repeated calls do not grow the
    // map.
    if (wd >= 0)
        Watches[wd] = what;
}

bool TDeviceWatcher::WatchLinkFolders() {
    // Watched before its subfolders, so one created after this point still raises an event.
    Watch(Directory + "serial", TWatched::SerialFolder);
    // Counted after serial itself, so only a new by-id or by-path watch gives true.
    const size_t before = Watches.size();
    Watch(Directory + "serial/by-id", TWatched::AdapterLinks);
    Watch(Directory + "serial/by-path", TWatched::AdapterLinks);
    return Watches.size() > before;
}

void TDeviceWatcher::ReadEvents() {
    bool devices = false, links = false, folders = false;
    alignas(inotify_event) char buffer[4096];
    ssize_t length;
    // The descriptor is non-blocking, so read fails once the queue is empty and ends the loop.
    while ((length = read(Fd, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at < length;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = event.len > 0 ? buffer + at + sizeof event : "";
            at += static_cast<ssize_t>(sizeof event + event.len);
            // Tested before the lookup, because an overflow event carries descriptor -1 and would
            // be skipped as unknown.
            if (event.mask & IN_Q_OVERFLOW) {
                devices = links = folders = true; // changes were lost: look again
                continue;
            }
            const auto watched = Watches.find(event.wd);
            if (watched == Watches.end())
                continue;
            if (event.mask & IN_IGNORED) {
                // Dropping the entry lets a recreated folder count as newly watched.
                Watches.erase(watched); // its folder is gone
                continue;
            }
            switch (watched->second) {
            case TWatched::Devices:
                devices |= IsAdapterName(name) || (event.mask & IN_DELETE_SELF) != 0;
                folders |= std::strcmp(name, "serial") == 0;
                break;
            case TWatched::SerialFolder:
                folders = true;
                break;
            case TWatched::AdapterLinks:
                links = true;
                break;
            }
        }
    }
    // A folder of links that was not watched yet may already hold links.
    if (folders && WatchLinkFolders())
        links = true;
    if (devices)
        emit DevicesChanged();
    if (links)
        emit AdapterLinksChanged();
}
