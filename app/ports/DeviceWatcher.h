#pragma once
// Tells when USB and ACM devices come and go in a device directory, from
// the kernel's change notification (inotify): no polling, nothing to do
// while nothing changes.

#include "PortDiscovery.h"

#include <QObject>

#include <map>
#include <memory>
#include <string>

class QSocketNotifier;

class TDeviceWatcher : public QObject {
    Q_OBJECT

  public:
    // `directory` ends in '/'; tests give a temporary folder.
    explicit TDeviceWatcher(const std::string& directory = DeviceDirectory,
                            QObject* parent = nullptr);
    ~TDeviceWatcher() override;

    // False when the system gave no notification; only Refresh then
    // rebuilds the port list.
    bool Watching() const { return Fd >= 0 && !Watches.empty(); }

  signals:
    // A ttyUSB* or ttyACM* entry came, went, was renamed, or had its owner or
    // mode changed (udev sets them just after the device appears). Once for
    // each batch of changes.
    void DevicesChanged();
    // An entry came or went under serial/by-id or serial/by-path, where udev
    // names an adapter just after its device appears.
    void AdapterLinksChanged();

  private:
    enum class TWatched { Devices, SerialFolder, AdapterLinks };
    void ReadEvents();
    // serial/ and its by-id and by-path come and go with the first and last
    // adapter; true when a folder of links is newly watched.
    bool WatchLinkFolders();
    void Watch(const std::string& path, TWatched what);

    std::string Directory;
    int Fd = -1;
    std::map<int, TWatched> Watches;
    std::unique_ptr<QSocketNotifier> Notifier;
};
