// Which adapter a device is, from fake serial/by-id, serial/by-path and sysfs
// trees, and finding it again after a replug.

#include "AdapterIdentity.h"
#include "FakeAdapterTree.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The three port names differ in one digit, the USB port after "usb-0:", so a comparison that is
// too loose would mix them up.
const char* const PortTwo = "pci-0000:00:14.0-usb-0:2:1.0-port0";
const char* const PortThree = "pci-0000:00:14.0-usb-0:3:1.0-port0";
const char* const PortFour = "pci-0000:00:14.0-usb-0:4:1.0-port0";
const char* const IdA = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
const char* const IdB = "usb-FTDI_FT232R_USB_UART_B7788-if00-port0";
// Identical boards without a serial number share this name.
const char* const IdClone = "usb-1a86_USB_Serial-if00-port0";

// Two adapters of the same model, which differ in serial number and port. The rows use them where
// each device has both of its links.
const FakeAdapter A0{"ttyUSB0", IdA, PortTwo, "A50285BI"};
const FakeAdapter B1{"ttyUSB1", IdB, PortThree, "B7788"};

// A link made without plugging a device. Its Tty may name one that is not there, which makes the
// link dangle.
struct Link {
    const char* Folder;
    const char* Name;
    const char* Tty;
};

struct IdentityRow {
    const char* Name;
    std::vector<FakeAdapter> Plugged;
    std::vector<Link> MoreLinks;
    // The device asked about. It need not be among those plugged.
    const char* Tty;
    // Empty when there is no by-id link, and also when the adapter has no serial number: such a
    // name is shared by identical boards and does not tell them apart.
    std::string ById;
    std::string ByPath;
};

void PrintTo(const IdentityRow& row, std::ostream* os) {
    *os << row.Name;
}

class Identities : public testing::TestWithParam<IdentityRow> {};

TEST_P(Identities, FollowTheLinksToTheSameDevice) {
    const IdentityRow& row = GetParam();
    FakeAdapterTree tree;
    ASSERT_TRUE(tree.Ok());
    for (const FakeAdapter& adapter : row.Plugged)
        tree.Plug(adapter);
    // After the adapters, so that an added link meets a tree in which the devices already exist.
    for (const Link& link : row.MoreLinks)
        tree.AddLink(link.Folder, link.Name, link.Tty);
    const std::string path = tree.DevicePath(row.Tty);
    const TAdapterIdentity identity = IdentifyAdapter(path, tree.Dev(), tree.Sys());
    // The path is expected back even when nothing is plugged there, with both link names empty.
    EXPECT_EQ(identity, (TAdapterIdentity{path, row.ById, row.ByPath}));
}

// The extra link in SeveralPortLinksTakeTheFirstByName sorts after PortTwo, because '-' comes
// before 'v', so PortTwo must win. In DanglingLinksAreSkipped the extra link, port 1, sorts first
// and would win if its missing target were not noticed.
INSTANTIATE_TEST_SUITE_P(
    Links, Identities,
    testing::Values(
        IdentityRow{"SerialNumberAndPort", {A0, B1}, {}, "ttyUSB0", IdA, PortTwo},
        IdentityRow{"TheOtherAdaptersLinksAreNotIts", {A0, B1}, {}, "ttyUSB1", IdB, PortThree},
        IdentityRow{"WithoutSerialNumberOnlyThePortCounts",
                    {{"ttyUSB0", IdClone, PortTwo}},
                    {},
                    "ttyUSB0",
                    "",
                    PortTwo},
        IdentityRow{
            "NoLinksYet", {{"ttyUSB0", nullptr, nullptr, "A50285BI"}}, {}, "ttyUSB0", "", ""},
        IdentityRow{"SeveralPortLinksTakeTheFirstByName",
                    {A0},
                    {{"by-path", "pci-0000:00:14.0-usbv2-0:2:1.0-port0", "ttyUSB0"}},
                    "ttyUSB0",
                    IdA,
                    PortTwo},
        IdentityRow{"DanglingLinksAreSkipped",
                    {A0},
                    {{"by-path", "pci-0000:00:14.0-usb-0:1:1.0-port0", "ttyUSB5"}},
                    "ttyUSB0",
                    IdA,
                    PortTwo},
        IdentityRow{"MissingDeviceKeepsItsPath", {A0}, {}, "ttyUSB5", "", ""}),
    [](const auto& info) { return std::string(info.param.Name); });

// The adapter the connection had (Wanted, among Before) is unplugged; the
// devices After are plugged. Which one is it now?
struct ReplugRow {
    const char* Name;
    std::vector<FakeAdapter> Before;
    // A tty name from Before. Ttys are numbered anew after a replug, so the same name in After may
    // be a different adapter.
    const char* Wanted;
    // Everything plugged afterwards, including devices that in the story never left: the test
    // unplugs all of Before first.
    std::vector<FakeAdapter> After;
    const char* Found; // null: not there
};

void PrintTo(const ReplugRow& row, std::ostream* os) {
    *os << row.Name;
}

class Replugs : public testing::TestWithParam<ReplugRow> {};

TEST_P(Replugs, FindTheSameAdapterAndNoOther) {
    const ReplugRow& row = GetParam();
    FakeAdapterTree tree;
    ASSERT_TRUE(tree.Ok());
    for (const FakeAdapter& adapter : row.Before)
        tree.Plug(adapter);
    // Has to be taken while the adapter is still plugged, as its links go when it is unplugged.
    const TAdapterIdentity wanted =
        IdentifyAdapter(tree.DevicePath(row.Wanted), tree.Dev(), tree.Sys());
    // Unplugs every device and not just the wanted one, because a shared by-id link may have to
    // move to another tty, and After describes the new state in full.
    for (const FakeAdapter& adapter : row.Before)
        tree.Unplug(adapter);
    for (const FakeAdapter& adapter : row.After)
        tree.Plug(adapter);
    const auto found = FindAdapterPath(wanted, tree.Dev(), tree.Sys());
    if (row.Found == nullptr)
        EXPECT_FALSE(found.has_value()) << *found;
    else
        EXPECT_EQ(found, tree.DevicePath(row.Found));
}

// With a serial number the by-id name decides: the adapter is found in another port, and a
// different one in its old port is refused. Without one the port decides, so a clone counts as the
// same adapter just when it is back in PortTwo. The path alone is enough for a device that had no
// links, and then just while the device there has none either. A device back before its links
// exist is not found yet, though its path matches.
INSTANTIATE_TEST_SUITE_P(
    Links, Replugs,
    testing::Values(
        ReplugRow{"BackUnderAnotherNumber",
                  {A0},
                  "ttyUSB0",
                  {{"ttyUSB0", IdB, PortThree, "B7788"}, {"ttyUSB1", IdA, PortTwo, "A50285BI"}},
                  "ttyUSB1"},
        ReplugRow{"AnotherAdapterTookItsName",
                  {A0},
                  "ttyUSB0",
                  {{"ttyUSB0", IdB, PortThree, "B7788"}},
                  nullptr},
        ReplugRow{"AnotherAdapterInItsPort",
                  {A0},
                  "ttyUSB0",
                  {{"ttyUSB0", IdB, PortTwo, "B7788"}},
                  nullptr},
        ReplugRow{"SameAdapterInAnotherPort",
                  {A0},
                  "ttyUSB0",
                  {{"ttyUSB1", IdA, PortFour, "A50285BI"}},
                  "ttyUSB1"},
        ReplugRow{"BackBeforeUdevMadeItsLinks",
                  {A0},
                  "ttyUSB0",
                  {{"ttyUSB0", nullptr, nullptr, "A50285BI"}},
                  nullptr},
        ReplugRow{"NothingBack", {A0}, "ttyUSB0", {}, nullptr},
        // The shared by-id link pointed at the wanted clone; udev moves it to
        // the clone that stays.
        ReplugRow{"CloneLeftBehindIsNotTaken",
                  {{"ttyUSB0", nullptr, PortThree}, {"ttyUSB1", IdClone, PortTwo}},
                  "ttyUSB1",
                  {{"ttyUSB0", IdClone, PortThree}},
                  nullptr},
        ReplugRow{"CloneBackInItsPort",
                  {{"ttyUSB0", nullptr, PortThree}, {"ttyUSB1", IdClone, PortTwo}},
                  "ttyUSB1",
                  {{"ttyUSB0", IdClone, PortThree}, {"ttyUSB2", nullptr, PortTwo}},
                  "ttyUSB2"},
        ReplugRow{
            "LinklessDeviceBackAtItsPath", {{"ttyUSB9"}}, "ttyUSB9", {{"ttyUSB9"}}, "ttyUSB9"},
        ReplugRow{"AdapterAtTheOldPathOfALinklessDevice",
                  {{"ttyUSB9"}},
                  "ttyUSB9",
                  {{"ttyUSB9", IdB, PortThree, "B7788"}},
                  nullptr}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(PresentAdapters, AreTheUsbAndAcmDevicesIdentified) {
    FakeAdapterTree tree;
    ASSERT_TRUE(tree.Ok());
    tree.Plug(A0);
    // Has no by-path link, so its identity carries an empty port name and it is still listed.
    tree.Plug({"ttyACM0", "usb-Raspberry_Pi_Pico_E661-if00", nullptr, "E661"});
    // A device file that is neither ttyUSB nor ttyACM, and so must be missing from the list.
    tree.AddDeviceFile("ttyS0");
    const auto present = IdentifyPresentAdapters(tree.Dev(), tree.Sys());
    // The order counts in this comparison: the ttyUSB device comes before the ttyACM one, which is
    // not alphabetical order.
    EXPECT_EQ(present, (std::vector<TAdapterIdentity>{
                           {tree.DevicePath("ttyUSB0"), IdA, PortTwo},
                           {tree.DevicePath("ttyACM0"), "usb-Raspberry_Pi_Pico_E661-if00", ""}}));
}

} // namespace
