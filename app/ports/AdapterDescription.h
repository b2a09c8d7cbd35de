#pragma once
// What the system knows about the USB adapter behind a tty, from sysfs, so
// that two identical boards can be told apart in the port list.

#include <string>

inline const std::string SysfsDirectory = "/sys/";

struct TAdapterDescription {
    std::string Product;
    std::string Manufacturer;
    std::string Serial;
    bool operator==(const TAdapterDescription&) const = default;
};

// The USB device's product, manufacturer and serial strings for the tty
// named like the last part of `devicePath` (ttyUSB0, ttyACM1); empty fields
// where it has none or is not a USB device. The strings come from the
// device itself: control bytes are replaced and each is cut to a sane length.
// `sysfsRoot` ends in '/'; tests give a fake tree.
TAdapterDescription DescribeAdapter(const std::string& devicePath,
                                    const std::string& sysfsRoot = SysfsDirectory);

// The port list's text for an entry: "<path>  <product> (<serial>)", with
// what is known; the manufacturer stands in for a missing product. Only
// for showing: the device path is what a connect uses.
std::string PortEntryText(const std::string& devicePath, const TAdapterDescription& description);
