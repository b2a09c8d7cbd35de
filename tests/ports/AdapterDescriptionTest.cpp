// What the port list says about an adapter, read from a fake sysfs tree.

#include "AdapterDescription.h"
#include "FakeAdapterTree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

struct DescriptionRow {
    const char* Name;
    // The braces hold the tty, the by-id and by-path link names, then serial number, product and
    // manufacturer; null or left out means that the device lacks it.
    FakeAdapter Adapter;
    // Ordered product, manufacturer, serial number, unlike the adapter above. Something the device
    // lacks is an empty string here.
    TAdapterDescription Expected;
    // Begins with the two spaces that part it from the path, and is empty when nothing is known,
    // so that no blanks trail the path.
    std::string EntryAfterPath; // what follows the path in the list
};

// Has GoogleTest show the row's name in a failure in place of its bytes.
void PrintTo(const DescriptionRow& row, std::ostream* os) {
    *os << row.Name;
}

class Descriptions : public testing::TestWithParam<DescriptionRow> {};

TEST_P(Descriptions, ComeFromTheUsbDeviceAboveTheTty) {
    const DescriptionRow& row = GetParam();
    FakeAdapterTree tree;
    ASSERT_TRUE(tree.Ok());
    // A second adapter, so that reading the wrong device shows.
    tree.Plug({"ttyUSB7", nullptr, nullptr, "OTHER", "Other product", "Other maker"});
    // Plugged after the other adapter, so code that takes the first device it meets would return
    // OTHER and fail.
    tree.Plug(row.Adapter);
    const std::string path = tree.DevicePath(row.Adapter.Tty);
    // The sysfs root is passed in, which lets the test use the fake tree and not the machine's own
    // devices.
    const TAdapterDescription description = DescribeAdapter(path, tree.Sys());
    EXPECT_EQ(description.Product, row.Expected.Product);
    EXPECT_EQ(description.Manufacturer, row.Expected.Manufacturer);
    EXPECT_EQ(description.Serial, row.Expected.Serial);
    // Checks the text on the description just read, so the fallbacks are covered too: the
    // manufacturer when there is no product, or the serial number alone in brackets.
    EXPECT_EQ(PortEntryText(path, description), path + row.EntryAfterPath);
}

// In the control-byte row ESC, line feed and tab each become a space, while the DEL at the end
// leaves nothing behind, so "Bad\x1b[2J\nName\x7f" reads "Bad [2J Name". In the long row 63 bytes
// remain and not 64, because half of a two-byte character would be invalid UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Sysfs, Descriptions,
    testing::Values(
        DescriptionRow{"UsbSerialWithSerialNumber",
                       {"ttyUSB0", nullptr, nullptr, "A50285BI", "FT232R USB UART", "FTDI"},
                       {"FT232R USB UART", "FTDI", "A50285BI"},
                       "  FT232R USB UART (A50285BI)"},
        DescriptionRow{"AcmDevice",
                       {"ttyACM0", nullptr, nullptr, "E6614103E7", "Pico", "Raspberry Pi"},
                       {"Pico", "Raspberry Pi", "E6614103E7"},
                       "  Pico (E6614103E7)"},
        DescriptionRow{"NoSerialNumber",
                       {"ttyUSB1", nullptr, nullptr, nullptr, "USB Serial", nullptr},
                       {"USB Serial", "", ""},
                       "  USB Serial"},
        DescriptionRow{"ManufacturerStandsInForProduct",
                       {"ttyUSB2", nullptr, nullptr, nullptr, nullptr, "Prolific"},
                       {"", "Prolific", ""},
                       "  Prolific"},
        DescriptionRow{"SerialNumberOnly",
                       {"ttyUSB3", nullptr, nullptr, "0001", nullptr, nullptr},
                       {"", "", "0001"},
                       "  (0001)"},
        DescriptionRow{"NothingKnown", {"ttyUSB4"}, {"", "", ""}, ""},
        DescriptionRow{"ControlBytesFromTheDeviceAreBlanked",
                       {"ttyUSB5", nullptr, nullptr, "12\t34", "Bad\x1b[2J\nName\x7f", nullptr},
                       {"Bad [2J Name", "", "12 34"},
                       "  Bad [2J Name (12 34)"},
        // 63 ASCII bytes then "é" twice: the cut at 64 falls inside the first.
        DescriptionRow{"LongTextCutAtACharacter",
                       {"ttyUSB6", nullptr, nullptr, nullptr,
                        "123456789012345678901234567890123456789012345678901234567890123"
                        "\xc3\xa9\xc3\xa9",
                        nullptr},
                       {"123456789012345678901234567890123456789012345678901234567890123", "", ""},
                       "  123456789012345678901234567890123456789012345678901234567890123"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(Description, OfATtyWithoutUsbDeviceIsEmpty) {
    FakeAdapterTree tree;
    ASSERT_TRUE(tree.Ok());
    namespace fs = std::filesystem;
    // A built-in UART: its device has no USB ids anywhere above it.
    const fs::path uart = fs::path(tree.Sys()) / "devices/platform/serial8250/tty/ttyS0";
    // Also makes the folders above it, which the product file below needs in order to be created.
    fs::create_directories(uart);
    // A decoy: a file named like the USB attribute, in a folder without USB ids. Reading it would
    // give the product "not usb", so the search has to recognise a USB device before it takes its
    // texts.
    std::ofstream(fs::path(tree.Sys()) / "devices/platform/serial8250/product") << "not usb\n";
    // The link's folder has to exist before the link can be made in it.
    fs::create_directories(fs::path(tree.Sys()) / "class/tty/ttyS0");
    // The target is relative to the folder holding the link, class/tty/ttyS0, so three steps up
    // lead to the sysfs root. A failure here throws and ends the test.
    fs::create_directory_symlink("../../../devices/platform/serial8250/tty/ttyS0",
                                 fs::path(tree.Sys()) / "class/tty/ttyS0/device");
    EXPECT_EQ(DescribeAdapter("/dev/ttyS0", tree.Sys()), TAdapterDescription{});
    // A pty under an adapter's name (the simulated device) has no sysfs entry.
    EXPECT_EQ(DescribeAdapter(tree.Dev() + "ttyUSB9", tree.Sys()), TAdapterDescription{});
    // An empty path and a missing sysfs root are ordinary input: both give an empty description
    // and no exception.
    EXPECT_EQ(DescribeAdapter("", tree.Sys()), TAdapterDescription{});
    EXPECT_EQ(DescribeAdapter("/dev/ttyUSB0", tree.Sys() + "missing/"), TAdapterDescription{});
}

} // namespace
