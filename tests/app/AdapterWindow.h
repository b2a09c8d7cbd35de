/*
 * Test fixture that runs the real window against a temporary device tree. A test plugs adapters,
 * opens the window, which then lists ports from that tree, and reads the result back through the
 * text helpers. The connection variables are global, so they are reset before and after each test.
 */
#pragma once
// The real window over a fake sysfs and /dev: adapters plugged and
// unplugged as udev lays them out, each device a fresh pty.

#include "FakeAdapterTree.h"
#include "LineMenu.h"
#include "PtyPair.h"
#include "Unit1.h"
#include "WindowHelpers.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

inline const FakeAdapter BoardA{
    "ttyUSB0", "usb-FTDI_FT232R_USB_UART_A1-if00-port0", nullptr, "A1", "FT232R USB UART", "FTDI"};
// Has the ById name of BoardA under another tty, as when one board comes back on ttyUSB1.
inline const FakeAdapter BoardAElsewhere{"ttyUSB1", BoardA.ById,       nullptr,
                                         "A1",      "FT232R USB UART", "FTDI"};

// Ready once `wait` has passed since it was first asked.
inline auto After(std::chrono::milliseconds wait) {
    // Shared, so copies of the returned callable count from the same first call.
    auto from = std::make_shared<std::chrono::steady_clock::time_point>();
    return [from, wait] {
        const auto now = std::chrono::steady_clock::now();
        // The clock's zero value means not asked yet; the first call stores the time and so
        // returns false for a wait of 0 or more.
        if (*from == std::chrono::steady_clock::time_point{})
            *from = now;
        return now - *from > wait;
    };
}

class AdapterWindow : public ::testing::Test {
  protected:
    FakeAdapterTree Tree;
    // Held by pointer, so the reference Plug returns stays valid when the vector grows.
    std::vector<std::unique_ptr<PtyPair>> Devices;
    std::unique_ptr<TFormMain> Window;

    void SetUp() override {
        ResetConnectionVariables();
        ASSERT_TRUE(Tree.Ok());
    }
    void TearDown() override {
        CloseDialogs();
        // The window goes while the tree and the ptys, destroyed later as members, still exist.
        Window.reset();
        ResetConnectionVariables();
    }

    PtyPair& Plug(const FakeAdapter& adapter) {
        Tree.Plug(adapter);
        Devices.push_back(std::make_unique<PtyPair>());
        // create_symlink throws if the path exists, so whatever stands there makes way for the
        // link to the pty.
        std::filesystem::remove(Tree.DevicePath(adapter.Tty));
        std::filesystem::create_symlink(Devices.back()->SlavePath(), Tree.DevicePath(adapter.Tty));
        return *Devices.back();
    }
    void Unplug(const FakeAdapter& adapter, PtyPair& device) {
        // The hang-up comes first, while the tree still shows the adapter.
        device.CloseMaster();
        Tree.Unplug(adapter);
    }
    // `tty`, when given, is chosen in the list.
    void OpenWindow(const char* tty = nullptr, bool reconnect = true) {
        Window = std::make_unique<TFormMain>();
        // These paths must be set before UpdatePorts below, or it would not look in the fake tree.
        Window->PortDirectory = Tree.Dev();
        Window->SysfsRoot = Tree.Sys();
        Window->ConnectSettleMs = 5;
        Window->LineMenu->MenuItemReconnect->setChecked(reconnect);
        CaptureStdout([&] { Window->UpdatePorts(); });
        const QStringList entries = PortEntries(*Window);
        // Matches by prefix, since an entry may carry more text after the path. Without a tty the
        // selection stays as UpdatePorts left it.
        for (int i = 0; tty && i < entries.size(); ++i)
            if (entries[i].startsWith(QString::fromStdString(Tree.DevicePath(tty))))
                Window->ComboBoxSerialPorts->setCurrentIndex(i);
        Window->show();
    }
    // A step that fails or never comes must not leave a dialog open.
    static void CloseDialogs() {
        // Closing one modal dialog can uncover another, so this goes on until none is active.
        while (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    }

    QString Pane() const { return Window->MemoConsoleMain->toPlainText(); }
    QString Status() const { return Window->StatusLine->text(); }
    QString Reason() const { return Window->StatusReason->text(); }
    static bool Connected() { return ConnectionState == stConnected; }
};
