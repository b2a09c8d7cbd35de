// The watcher on a temporary device folder: which changes it reports.

#include "DeviceWatcher.h"
#include "ScratchDir.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace {

// Bounds a wait for a signal that must come; a signal that must not come is
// given a short while to show up.
constexpr int ArrivesWithinMs = 5000;
// A silent signal costs this whole time, because wait() returns early only when the signal comes.
// A row that expects neither signal pays it twice.
constexpr int StaysAwayMs = 300;

// One change to the device folder and the signals it must raise. Before runs while no watcher
// exists yet, so it sets the starting state; Change runs once the watcher and both spies are in
// place. A false flag is a demand too: that signal must stay away.
struct WatchRow {
    const char* Name;
    std::function<void(const std::string& dir)> Before;
    std::function<void(const std::string& dir)> Change;
    bool Devices;
    bool Links;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failures.
void PrintTo(const WatchRow& row, std::ostream* os) {
    *os << row.Name;
}

// Opening the stream creates the file, and empties one that already exists.
void Touch(const std::string& path) {
    std::ofstream(path) << "";
}

void Nothing(const std::string&) {}

// Paths are joined by plain concatenation, so dir must end with a slash. Folders that already
// exist are no error.
void LinkFolders(const std::string& dir) {
    fs::create_directories(dir + "serial/by-id");
    fs::create_directories(dir + "serial/by-path");
}

class Changes : public testing::TestWithParam<WatchRow> {};

TEST_P(Changes, AreReportedOnlyForAdapters) {
    const WatchRow& row = GetParam();
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    row.Before(dir.Path());
    TDeviceWatcher watcher(dir.Path());
    ASSERT_TRUE(watcher.Watching());
    // A spy counts only what is emitted after it is made, so both must exist before the change.
    QSignalSpy devices(&watcher, &TDeviceWatcher::DevicesChanged);
    QSignalSpy links(&watcher, &TDeviceWatcher::AdapterLinksChanged);

    row.Change(dir.Path());
    // Waiting on the first spy runs the event loop, so the links signal may already have come when
    // its turn arrives. wait() sees only signals that come while it runs, hence the look at
    // count() first.
    for (auto [spy, expected] : {std::pair{&devices, row.Devices}, {&links, row.Links}}) {
        if (expected)
            EXPECT_TRUE(spy->count() > 0 || spy->wait(ArrivesWithinMs));
        else
            EXPECT_FALSE(spy->count() > 0 || spy->wait(StaysAwayMs));
    }
    // Read after both waits, so a late second signal is counted as well. The Renamed row changes
    // two names and may still raise only one.
    EXPECT_LE(devices.count(), 1) << "one signal for one change";
}

// No row expects both signals, so a row for one also checks that the other stays silent.
INSTANTIATE_TEST_SUITE_P(
    Folder, Changes,
    testing::Values(
        WatchRow{"UsbLinkAppears", Nothing,
                 [](const std::string& d) { fs::create_symlink("/dev/null", d + "ttyUSB0"); }, true,
                 false},
        WatchRow{"AcmDeviceAppears", Nothing, [](const std::string& d) { Touch(d + "ttyACM3"); },
                 true, false},
        WatchRow{"UsbVanishes", [](const std::string& d) { Touch(d + "ttyUSB0"); },
                 [](const std::string& d) { fs::remove(d + "ttyUSB0"); }, true, false},
        WatchRow{"Renamed", [](const std::string& d) { Touch(d + "ttyUSB0"); },
                 [](const std::string& d) { fs::rename(d + "ttyUSB0", d + "ttyUSB1"); }, true,
                 false},
        WatchRow{"ModeSetByUdev", [](const std::string& d) { Touch(d + "ttyUSB0"); },
                 [](const std::string& d) { chmod((d + "ttyUSB0").c_str(), 0660); }, true, false},
        WatchRow{"WrittenTo", [](const std::string& d) { Touch(d + "ttyUSB0"); },
                 [](const std::string& d) { std::ofstream(d + "ttyUSB0") << "AT\r\n"; }, false,
                 false},
        WatchRow{"OtherDevicesAppear", Nothing,
                 [](const std::string& d) {
                     Touch(d + "ttyS4");
                     Touch(d + "tty");
                     // Holds an adapter's name, but not at the start: a match anywhere in the name
                     // would report it.
                     Touch(d + "xttyUSB0");
                     fs::create_directory(d + "pts");
                 },
                 false, false},
        WatchRow{"ByIdLinkAppears", LinkFolders,
                 [](const std::string& d) {
                     // The target is relative to the link's own folder, two levels below the
                     // device folder. It need not exist, and making no ttyUSB0 here keeps the
                     // devices signal out of the row.
                     fs::create_symlink("../../ttyUSB0", d + "serial/by-id/usb-FTDI_A1-port0");
                 },
                 false, true},
        WatchRow{"ByPathLinkVanishes",
                 [](const std::string& d) {
                     LinkFolders(d);
                     fs::create_symlink("../../ttyUSB0", d + "serial/by-path/pci-usb-0:2-port0");
                 },
                 [](const std::string& d) { fs::remove(d + "serial/by-path/pci-usb-0:2-port0"); },
                 false, true},
        // With the first adapter, udev makes the folders and the links at once.
        WatchRow{"LinkFoldersAppearWithTheirLinks", Nothing,
                 [](const std::string& d) {
                     // Folders and link are all in place before the test next runs its event loop.
                     LinkFolders(d);
                     fs::create_symlink("../../ttyUSB0", d + "serial/by-id/usb-FTDI_A1-port0");
                 },
                 false, true},
        WatchRow{"FolderRemoved", [](const std::string& d) { Touch(d + "ttyUSB0"); },
                 [](const std::string& d) { fs::remove_all(d); }, true, false}),
    [](const auto& info) { return std::string(info.param.Name); });

// Goes through the life of the link folders twice. The second round shows that the watcher still
// follows them after they were removed and made anew.
TEST(DeviceWatcher, KeepsWatchingLinkFoldersMadeAfterIt) {
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    TDeviceWatcher watcher(dir.Path());
    QSignalSpy links(&watcher, &TDeviceWatcher::AdapterLinksChanged);
    for (int round = 0; round < 2; ++round) {
        // The last adapter gone, udev removes the folders; the next makes them again.
        LinkFolders(dir.Path());
        // Waiting here separates the signal for the new folders from the one for the link made
        // next.
        ASSERT_TRUE(links.wait(ArrivesWithinMs)) << "round " << round;
        links.clear();
        fs::create_symlink("../../ttyUSB0", dir.Path() + "serial/by-id/usb-A-port0");
        EXPECT_TRUE(links.wait(ArrivesWithinMs)) << "round " << round;
        links.clear();
        // Takes the link and both folders at once. The wait after it lets the removal be reported
        // before the next round makes the folders again.
        fs::remove_all(dir.Path() + "serial");
        EXPECT_TRUE(links.wait(ArrivesWithinMs)) << "round " << round;
        links.clear();
    }
}

TEST(DeviceWatcher, OfAMissingFolderWatchesNothing) {
    // The constructor must return normally for a folder that does not exist; only Watching() tells
    // of the failure.
    TDeviceWatcher watcher("/nonexistent-vimbra-folder/");
    EXPECT_FALSE(watcher.Watching());
}

} // namespace
