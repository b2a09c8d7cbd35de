// Program > Open port...: a typed entry is checked in the dialog, joins the
// port list for this run, selected, and a typed device path connects as a
// listed one does. A raw TCP port greys out what it cannot do.

#include "ConnectProblem.h"
#include "ConnectedWindow.h"
#include "KernelTermios2.h"
#include "OpenPortDialog.h"
#include "Ser2netServer.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

namespace {

class OpenPortTest : public ConnectedWindow {
  protected:
    // Types each entry in turn from inside the dialog's own loop; returns
    // the reasons shown for the refused ones. The last entry is accepted.
    QStringList OpenPort(const QStringList& entries) {
        QStringList reasons;
        QTimer::singleShot(0, Window.get(), [&] {
            auto* dialog = qobject_cast<TOpenPortDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            for (const QString& entry : entries) {
                dialog->Port->setText(entry);
                dialog->accept();
                if (dialog->isVisible())
                    reasons << dialog->Problem->text();
            }
            if (dialog->isVisible())
                dialog->reject();
        });
        QTest::keySequence(Window.get(), QKeySequence(Qt::CTRL | Qt::Key_O));
        return reasons;
    }
    void ConnectSendAndReceive(Ser2netServer::TMode mode);
};

TEST_F(OpenPortTest, TheItemStandsFirstInTheProgramMenu) {
    EXPECT_EQ(Window->MenuItemOpenPort->text(), "&Open port...");
    EXPECT_EQ(Window->MenuItemOpenPort->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(Window->MenuItemProgram->actions().value(0), Window->MenuItemOpenPort);
}

TEST_F(OpenPortTest, MalformedEntriesAreRefusedWithTheReason) {
    const QStringList reasons = OpenPort({"ttyUSB0", "tcp://board", "rfc2217://rack:70000"});
    ASSERT_EQ(reasons.size(), 3);
    EXPECT_TRUE(reasons[0].contains("starts with /")) << reasons[0].toStdString();
    EXPECT_TRUE(reasons[1].contains("Port missing")) << reasons[1].toStdString();
    EXPECT_TRUE(reasons[2].contains("1 to 65535")) << reasons[2].toStdString();
    EXPECT_EQ(PortEntries(*Window).size(), Window->ComboBoxSerialPorts->count());
    EXPECT_EQ(Window->ComboBoxSerialPorts->currentText().toStdString(), DevicePath);
}

// The URL joins the list selected and stays there when the list is rebuilt.
TEST_F(OpenPortTest, UrlJoinsTheListSelectedAndStays) {
    EXPECT_TRUE(OpenPort({"  rfc2217://127.0.0.1:2001 "}).isEmpty());
    EXPECT_EQ(Window->ComboBoxSerialPorts->currentText(), "rfc2217://127.0.0.1:2001");
    CaptureStdout([&] { Window->ButtonRefreshPortsClick(); });
    EXPECT_TRUE(PortEntries(*Window).contains("rfc2217://127.0.0.1:2001"));
    // Listed once, however often it is typed.
    OpenPort({"rfc2217://127.0.0.1:2001"});
    EXPECT_EQ(PortEntries(*Window).count("rfc2217://127.0.0.1:2001"), 1);
    EXPECT_TRUE(Window->ComboBoxSerialSpeed->isEnabled());
}

TEST_F(OpenPortTest, RawTcpGreysOutTheLineWithTheReason) {
    OpenPort({"tcp://127.0.0.1:2002"});
    EXPECT_FALSE(Window->ComboBoxSerialSpeed->isEnabled());
    EXPECT_FALSE(Window->LineMenu->MenuItemLineSettings->isEnabled());
    EXPECT_TRUE(Window->ComboBoxSerialSpeed->toolTip().contains("bytes only"));
    EXPECT_TRUE(Window->LineMenu->MenuItemDtr->toolTip().contains("bytes only"));
    // Back on a device, the line can be set again.
    Window->ComboBoxSerialPorts->setCurrentIndex(0);
    EXPECT_TRUE(Window->ComboBoxSerialSpeed->isEnabled());
    EXPECT_TRUE(Window->LineMenu->MenuItemLineSettings->isEnabled());
    EXPECT_EQ(Window->ComboBoxSerialSpeed->toolTip(), "");
}

// Any path, as typed: here the pty's own /dev/pts/N.
TEST_F(OpenPortTest, TypedDevicePathConnectsAndReceives) {
    const std::string path = Device.SlavePath();
    OpenPort({QString::fromStdString(path)});
    ASSERT_EQ(Window->ComboBoxSerialPorts->currentText().toStdString(), path);
    Scenario s;
    s.Then("connected", Connected,
           [&] {
               EXPECT_EQ(Status().toStdString(), "CONNECTED   " + path + " @ 115200");
               Write("typed path\r\n");
           })
        .Then(
            "shown", [&] { return Pane() == "typed path\n"; },
            [&] { Click(Window->ButtonConnect); });
    RunConnected(s);
}

// A port server on this machine, opened by its URL: a line the device sends
// shows, a line typed arrives, and stopping the server ends the connection
// with the reason.
void OpenPortTest::ConnectSendAndReceive(Ser2netServer::TMode mode) {
    {
        Ser2netServer server(mode);
        ASSERT_TRUE(server.Ok()) << server.Log();
        SCOPED_TRACE(server.Url());
        Window->LineMenu->MenuItemReconnect->setChecked(false);
        OpenPort({QString::fromStdString(server.Url())});
        ASSERT_EQ(Window->ComboBoxSerialPorts->currentText().toStdString(), server.Url());
        PtyPair& device = server.Device();
        std::string heard;
        Scenario s;
        s.Then("connected", Connected,
               [&] {
                   EXPECT_EQ(Status().toStdString(), "CONNECTED   " + server.Url() + " @ 115200");
                   // The server opens its device only once a client came.
                   ASSERT_TRUE(device.Write("from the board\r\n"));
                   Window->EditSerialSend->setText("from the user");
                   Click(Window->ButtonSerialSend);
               })
            .Then("shown and heard",
                  [&] {
                      heard += device.ReadUntilQuiet(0ms);
                      return Pane() == "from the board\n" && heard == "from the user\r\n";
                  },
                  [&] {
                      if (mode != Ser2netServer::TMode::Rfc2217) {
                          server.Stop();
                          return;
                      }
                      // A speed chosen in the window reaches the device
                      // through the server.
                      Window->ComboBoxSerialSpeed->setCurrentText("9600");
                      Window->ComboBoxSerialSpeedSelect();
                  })
            .Then("speed at the device",
                  [&] {
                      TKernelLineAttributes line;
                      return mode != Ser2netServer::TMode::Rfc2217 ||
                             (KernelGetAttributes2(device.MasterFd(), line) == 0 &&
                              line.Ospeed == 9600);
                  },
                  [&] {
                      if (mode == Ser2netServer::TMode::Rfc2217) {
                          EXPECT_TRUE(Status().endsWith(" @ 9600")) << Status().toStdString();
                          server.Stop();
                      }
                  })
            .Then("ended", [&] { return !Connected(); },
                  [&] {
                      EXPECT_EQ(Window->StatusReason->text().toStdString(),
                                DeviceDisconnectedReason);
                  });
        RunConnected(s);
    }
}

TEST_F(OpenPortTest, Rfc2217PortConnectsSendsAndReceives) {
    ConnectSendAndReceive(Ser2netServer::TMode::Rfc2217);
}

TEST_F(OpenPortTest, RawTcpPortConnectsSendsAndReceives) {
    ConnectSendAndReceive(Ser2netServer::TMode::RawTcp);
}

} // namespace
