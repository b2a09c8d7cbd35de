/*
 * Builds a small /dev and /sys out of plain files, folders and symlinks, and changes it as
 * adapters come and go. The constructor makes the fixed folders that the links and class entries
 * go into, and leaves them out if the scratch folder failed, so Ok() comes first. Plug and Unplug
 * work from the same adapter record.
 */
#include "FakeAdapterTree.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {
// Null text leaves the file out altogether, which differs from an empty attribute.
void WriteAttribute(const fs::path& file, const char* text) {
    if (text != nullptr)
        std::ofstream(file) << text << '\n';
}
} // namespace

FakeAdapterTree::FakeAdapterTree() {
    if (!Dir.Ok())
        return;
    fs::create_directories(Dev() + "serial/by-id");
    fs::create_directories(Dev() + "serial/by-path");
    fs::create_directories(Sys() + "class/tty");
}

void FakeAdapterTree::AddDeviceFile(const char* tty) {
    std::ofstream(Dev() + tty) << "";
}

void FakeAdapterTree::AddLink(const char* folder, const char* name, const char* tty) {
    const fs::path link = fs::path(Dev()) / "serial" / folder / name;
    // create_symlink throws if the name is taken; removing it first lets a link move to another
    // tty.
    fs::remove(link);
    fs::create_symlink(fs::path("../..") / tty, link);
}

// Unplug must come before a second Plug of the same Tty, or making the existing device link
// throws.
void FakeAdapterTree::Plug(const FakeAdapter& adapter) {
    AddDeviceFile(adapter.Tty);
    if (adapter.ById != nullptr)
        AddLink("by-id", adapter.ById, adapter.Tty);
    if (adapter.ByPath != nullptr)
        AddLink("by-path", adapter.ByPath, adapter.Tty);
    // usb-serial puts the tty's device under the interface, as a port;
    // cdc-acm's device is the interface itself.
    const std::string bus = "1-" + std::to_string(NextBus++);
    const fs::path usb = fs::path(Sys()) / "devices/pci0000:00/0000:00:14.0/usb1" / bus;
    const bool acm = std::string(adapter.Tty).rfind("ttyACM", 0) == 0;
    // On bus 1-1, ttyUSB0 gets 1-1/1-1:1.0/ttyUSB0 and ttyACM0 gets 1-1/1-1:1.0.
    const fs::path port = acm ? usb / (bus + ":1.0") : usb / (bus + ":1.0") / adapter.Tty;
    fs::create_directories(port);
    WriteAttribute(usb / "idVendor", "0403");
    WriteAttribute(usb / (bus + ":1.0") / "bInterfaceNumber", "00");
    WriteAttribute(usb / "serial", adapter.Serial);
    WriteAttribute(usb / "product", adapter.Product);
    WriteAttribute(usb / "manufacturer", adapter.Manufacturer);
    fs::create_directories(fs::path(Sys()) / "class/tty" / adapter.Tty);
    // The link sits in class/tty/<Tty>, so three steps up lead to Sys().
    fs::create_directory_symlink(fs::path("../../..") / fs::relative(port, Sys()),
                                 fs::path(Sys()) / "class/tty" / adapter.Tty / "device");
}

void FakeAdapterTree::Unplug(const FakeAdapter& adapter) {
    fs::remove(Dev() + adapter.Tty);
    if (adapter.ById != nullptr)
        fs::remove(fs::path(Dev()) / "serial/by-id" / adapter.ById);
    if (adapter.ByPath != nullptr)
        fs::remove(fs::path(Dev()) / "serial/by-path" / adapter.ByPath);
    // remove_all deletes the device link without following it, so the folders under devices stay.
    fs::remove_all(fs::path(Sys()) / "class/tty" / adapter.Tty);
}
