#pragma once
// Waiting for an unplugged adapter to come back: which present device, if
// any, to connect to when the devices change.

#include "AdapterIdentity.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

class TAdapterWait {
  public:
    explicit TAdapterWait(TAdapterIdentity lost) : Lost(std::move(lost)) {}

    const TAdapterIdentity& LostAdapter() const { return Lost; }

    // Asked at the start of the wait and whenever the devices or their
    // links change: the device to connect to now, or nothing to wait on.
    // The adapter counts as back only after it was seen gone once: right
    // after an unplug its old entry can linger a moment, and a device that
    // hung up without going away would hang up again at once.
    std::optional<std::string> DeviceToTry(const std::vector<TAdapterIdentity>& present);

  private:
    TAdapterIdentity Lost;
    bool SeenGone = false;
};
