#pragma once
// A device folder and a sysfs folder as udev and the kernel lay them out for
// USB serial adapters, in a temporary folder: device files (plain files
// standing in for the device nodes), serial/by-id and serial/by-path links,
// and the USB device's product, manufacturer and serial strings.

#include "ScratchDir.h"

#include <string>

// Any field may be null: the adapter (or udev) does not give it.
struct FakeAdapter {
    const char* Tty;
    const char* ById = nullptr;   // link name under serial/by-id
    const char* ByPath = nullptr; // link name under serial/by-path
    const char* Serial = nullptr;
    const char* Product = nullptr;
    const char* Manufacturer = nullptr;
};

class FakeAdapterTree {
  public:
    FakeAdapterTree();
    bool Ok() const { return Dir.Ok(); }
    std::string Dev() const { return Dir.Path() + "dev/"; }
    std::string Sys() const { return Dir.Path() + "sys/"; }
    std::string DevicePath(const char* tty) const { return Dev() + tty; }

    // The device file, its links and its sysfs entry, as after a plug.
    void Plug(const FakeAdapter& adapter);
    // The device file and its links go; sysfs goes too.
    void Unplug(const FakeAdapter& adapter);
    // Only the device file, as in the moment before udev makes the links.
    void AddDeviceFile(const char* tty);
    void AddLink(const char* folder, const char* name, const char* tty);

  private:
    ScratchDir Dir;
    int NextBus = 1;
};
