#pragma once
// The real window with a pseudo-terminal playing the device under an
// adapter's name; a test's steps run while the connection lives.

#include "BlockSerial.h"
#include "LineMenu.h"
#include "PtyPair.h"
#include "Scenario.h"
#include "Unit1.h"
#include "WindowHelpers.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

using namespace std::chrono_literals;

class ConnectedWindow : public ::testing::Test {
  protected:
    PtyPair Device;
    TempDir Dir;
    std::string DevicePath;
    std::unique_ptr<TFormMain> Window;
    std::string FromMonitor; // what the device has received so far

    void SetUp() override {
        ResetConnectionVariables();
        ASSERT_TRUE(Device.Ok());
        // The pty appears under an adapter's name, as a udev link would.
        DevicePath = Dir.Path() + "ttyUSB0";
        ASSERT_EQ(symlink(Device.SlavePath().c_str(), DevicePath.c_str()), 0);
        Window = std::make_unique<TFormMain>();
        Window->PortDirectory = Dir.Path();
        Window->ConnectSettleMs = 5;
        // Here an unplug ends the connection; waiting for the adapter to come
        // back has tests of its own.
        Window->LineMenu->MenuItemReconnect->setChecked(false);
        CaptureStdout([&] { Window->UpdatePorts(); });
        ASSERT_EQ(Window->ComboBoxSerialPorts->currentText().toStdString(), DevicePath);
        Window->show();
        Window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    }

    void TearDown() override {
        if (Writer.joinable())
            Writer.join();
        Window.reset();
        ResetConnectionVariables();
    }

    // How long a scenario may take before it gives up.
    std::chrono::milliseconds scenarioLimit = 20s;

    // Clicks Connect and runs the scenario until the connection has ended.
    void RunConnected(Scenario& scenario) {
        scenario.OnTimeout([this] {
            if (ConnectionState == stConnected)
                Window->ButtonConnect->click();
            else
                Window->SerialDisconnect();
        });
        scenario.Start(scenarioLimit);
        Window->ButtonConnect->click();
        EXPECT_TRUE(WaitUntilEnded(*Window, scenarioLimit + 15s)) << "never ended";
        EXPECT_TRUE(scenario.Finished()) << "stuck at: " << scenario.Stuck();
    }

    const std::string& Collected() {
        FromMonitor += Device.ReadUntilQuiet(0ms);
        return FromMonitor;
    }
    QString Pane() const { return Window->MemoConsoleMain->toPlainText(); }
    QString Status() const { return Window->StatusLine->text(); }
    QString Suffix() const { return QString::fromStdString("   " + DevicePath + " @ 115200"); }
    static bool Connected() { return ConnectionState == stConnected; }
    TPortLink* Port() const { return Window->Connection->Link(); }
    // Small writes only: a step runs inside the receive loop, which does not
    // read while the step blocks.
    void Write(const std::string& bytes) { ASSERT_TRUE(Device.Write(bytes)); }
    void WriteInBackground(const std::string& bytes) {
        Writer = std::thread([this, bytes] { Device.Write(bytes, 10s); });
    }
    std::thread Writer;
    void Click(QPushButton* button) { button->click(); }
    void Type(const QString& text, Qt::Key end = Qt::Key_Return) {
        QTest::keyClicks(Window->EditSerialSend, text);
        QTest::keyClick(Window->EditSerialSend, end);
    }
};
