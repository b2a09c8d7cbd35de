#pragma once
// Which plug-in of an adapter a device path is: a USB device gets a new
// device number at every enumeration, and its node a new inode. Two equal
// texts mean the same plug-in; an unplug and replug that no listing saw
// still gives a new one.

#include "AdapterDescription.h"

#include <string>

// "<busnum>-<devnum> <node identity>", or empty when the path is not there.
// Without a USB device in sysfs (a fixed UART, a pty behind a link) the
// node's identity alone: the link's and the device file's inodes and the
// device number.
std::string AdapterEnumeration(const std::string& devicePath,
                               const std::string& sysfsRoot = SysfsDirectory);
