/*
 * Forwards adapter queries to free functions with the roots' current values, storing no result
 * here.
 */
#include "DeviceTree.h"

#include "AdapterEnumeration.h"

TAdapterIdentity TSystemDeviceTree::Identify(const std::string& devicePath) {
    return IdentifyAdapter(devicePath, DeviceRoot, SysfsRoot);
}

std::vector<TAdapterIdentity> TSystemDeviceTree::Present() {
    return IdentifyPresentAdapters(DeviceRoot, SysfsRoot);
}

// Unlike the other two queries, this one does not depend on DeviceRoot.
std::string TSystemDeviceTree::Enumeration(const std::string& devicePath) {
    return AdapterEnumeration(devicePath, SysfsRoot);
}
