#pragma once
// Which adapter a device path is, as udev names it under serial/by-id (the
// USB serial number) and serial/by-path (the USB port), so that an adapter
// that comes back under another ttyUSB number is found, and another adapter
// that takes its old name is not.

#include "AdapterDescription.h"
#include "PortDiscovery.h"

#include <optional>
#include <string>
#include <vector>

struct TAdapterIdentity {
    std::string DevicePath; // as connected, e.g. /dev/ttyUSB0
    std::string ById;       // entry name under <root>serial/by-id; empty when none or
                            // when the adapter has no serial number

    std::string ByPath; // entry name under <root>serial/by-path; empty when none
    bool operator==(const TAdapterIdentity&) const = default;
};

// The identity of `devicePath`: the by-id and by-path entries that lead to
// the same device file (the first in name order where there are several).
// A by-id name counts only for an adapter with a serial number (sysfs):
// identical boards without one share a by-id name, and udev moves that link
// to the other board when one is unplugged. Both roots end in '/'; tests give
// fake trees.
TAdapterIdentity IdentifyAdapter(const std::string& devicePath,
                                 const std::string& deviceRoot = DeviceDirectory,
                                 const std::string& sysfsRoot = SysfsDirectory);

// Every USB and ACM device now in `deviceRoot`, identified.
std::vector<TAdapterIdentity>
IdentifyPresentAdapters(const std::string& deviceRoot = DeviceDirectory,
                        const std::string& sysfsRoot = SysfsDirectory);

// Is `candidate` the adapter `wanted` names? The serial number decides when
// `wanted` has one, else the USB port, else the device path. A candidate
// without the entries `wanted` has does not match: right after a plug, udev
// makes the device file before its by-id and by-path links.
bool IsSameAdapter(const TAdapterIdentity& wanted, const TAdapterIdentity& candidate);

// The path of the first of `present` that is `wanted`.
std::optional<std::string> FindAdapter(const TAdapterIdentity& wanted,
                                       const std::vector<TAdapterIdentity>& present);

// The device path that has `wanted`'s identity now, looking in `deviceRoot`.
std::optional<std::string> FindAdapterPath(const TAdapterIdentity& wanted,
                                           const std::string& deviceRoot = DeviceDirectory,
                                           const std::string& sysfsRoot = SysfsDirectory);
