#pragma once
// The devices the connection looks at while it waits for an adapter: which
// are present, who each is, and which plug-in. Tests give a fake tree.

#include "AdapterIdentity.h"

#include <string>
#include <vector>

class TDeviceTree {
  public:
    virtual ~TDeviceTree() = default;
    virtual TAdapterIdentity Identify(const std::string& devicePath) = 0;
    virtual std::vector<TAdapterIdentity> Present() = 0;
    // AdapterEnumeration: changes with every plug-in; empty when not there.
    virtual std::string Enumeration(const std::string& devicePath) = 0;
};

// The system's /dev and /sys, or folders laid out like them. The roots are
// read at each call, so the owner may point them elsewhere later.
class TSystemDeviceTree : public TDeviceTree {
  public:
    TSystemDeviceTree(const std::string& deviceRoot, const std::string& sysfsRoot)
        : DeviceRoot(deviceRoot), SysfsRoot(sysfsRoot) {}
    TAdapterIdentity Identify(const std::string& devicePath) override;
    std::vector<TAdapterIdentity> Present() override;
    std::string Enumeration(const std::string& devicePath) override;

  private:
    const std::string& DeviceRoot;
    const std::string& SysfsRoot;
};
