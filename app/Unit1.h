#pragma once
// The monitor's main window and the connection variables it shares with its
// handlers.

#include "AdapterDescription.h"
#include "Connection.h"
#include "ConnectionState.h"
#include "ConsoleLines.h"
#include "ElidingLabel.h"
#include "LineSettings.h"
#include "PortDiscovery.h"
#include "ReceiveTaps.h"
#include "SendHistory.h"

#include <QMainWindow>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTimer;
class QWidget;
class TBusyConnecting;
class TDeviceWatcher;
class TFindSpeedMenu;
class TLineMenu;
class TModemLinesView;
class TConsoleCommands;
class TTransferCommands;
class TConsolePane;
class TPlotCommands;
class TBlockSerial;

namespace Ui {
class TFormMain;
}

class TFormMain : public QMainWindow {
    Q_OBJECT

  public:
    explicit TFormMain(QWidget* parent = nullptr);
    ~TFormMain() override;

    // The window's components, owned by the widget tree.
    QPushButton* ButtonRefreshPorts;
    QPushButton* ButtonSerialSend;
    QPushButton* ButtonConnect;
    QComboBox* ComboBoxSerialSpeed;
    QComboBox* ComboBoxSerialPorts;
    QLineEdit* EditSerialSend;
    QLabel* LabelPortSpeed;
    QLabel* LabelSerialPort;
    QMenuBar* MainMenuMain;
    QPlainTextEdit* MemoConsoleMain;
    QAction* MenuItemAbout;
    QMenu* MenuItemHelp;
    QMenu* MenuItemProgram;
    QAction* MenuItemExit;
    QAction* MenuItemOpenPort; // a typed path or a remote port's URL
    QWidget* PanelMainBottom;
    QWidget* PanelMainTop;
    QStatusBar* StatusBarMainBottom;
    QTimer* TimerRefreshReceivedData;
    // The status bar's texts: the status line, and on the right why the last
    // connect failed or the connection ended.
    QLabel* StatusLine;
    TElidingLabel* StatusReason;
    // The Line menu and the modem input lines beside the status texts.
    TLineMenu* LineMenu;
    TFindSpeedMenu* FindSpeed;
    TModemLinesView* ModemLines;
    // The Edit and View menus, the find bar, saving and the log.
    TConsoleCommands* Commands;
    // Program > Send file..., Send file with, Receive files with.
    TTransferCommands* Transfers;
    // Shows the console line list in the pane under the view options.
    std::unique_ptr<TConsolePane> Console;
    // Views beside the console read every received chunk here.
    TReceiveTaps ReceiveTaps;
    // The connection's life: its state, the port, reading and sending.
    TConnection* Connection;
    // View > Plot, its pane and its saving.
    TPlotCommands* Plot;

    // Speed and frame applied to an open line at once and kept for later
    // connects; false when the device refused them (the line is unchanged).
    bool ApplyLineSettings(const TLineSettings& frame);
    // Only the speed changed, on the open line: the speed it really runs at
    // afterwards, or 0 when the request failed (the line is unchanged).
    int32_t ApplySpeed(int32_t speed);

    void ButtonConnectClick();
    void ButtonRefreshPortsClick();
    void ComboBoxSerialSpeedSelect();
    void ComboBoxSerialPortsChange();
    void MenuItemOpenPortClick();
    void MenuItemLineSettingsClick();
    void DevicesChanged();
    void DevicesSettled();
    void ButtonSerialSendClick();
    // True when the key was consumed.
    bool EditSerialSendKeyPress(int key);
    void FormClose();
    void FormCreate();
    void MenuItemAboutClick();
    void MenuItemExitClick();
    void SerialConnect();
    void SerialDisconnect();
    void SerialStartDisconnection();
    void PollSerialPort2();
    void ConnectionStateChanged(TConnection::TState state);
    void LineRunning(const TLineSettings& running);
    void SendBreakClick();
    void ReconnectClick(bool on);
    void ShowReason(const std::string& reason);
    void TimerRefreshReceivedDataTimer();
    void UpdateStatusBar();
    void UpdatePorts();

    // Internal parameters: the program always uses these values; tests
    // change them to search a temporary folder and to connect faster.
    std::string PortDirectory = DeviceDirectory;
    std::string SysfsRoot = SysfsDirectory;
    int ConnectSettleMs = 1000;
    std::function<std::unique_ptr<TBlockSerial>()> CreateSerialPort;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void ConnectHandlers();
    void StyleConsole();
    void ShowReceivedData();
    TLineSettings LineFrameAt(int32_t speed) const;
    void ShowSpeed(int32_t speed);
    void MarkReconnection();
    void ListPorts(bool printAlways);
    void WatchDevices();
    void SendTypedLine();
    // A notice about one action on the line: the next line sent ends it.
    void ShowPassingReason(const std::string& reason);
    // Clears `reason` if it is still what the status bar says.
    void EndReason(const std::string& reason);

    std::unique_ptr<Ui::TFormMain> Form;
    std::vector<std::string> PortEntries;    // the port list's entries, byte for byte
    std::vector<std::string> TypedPorts;     // Open port's entries, for this run
    std::vector<std::string> PrintedDevices; // as last printed on standard output
    bool Centred = false;
    std::unique_ptr<TDeviceWatcher> Watcher;
    std::string WatchedDirectory;
    std::unique_ptr<TDeviceTree> Devices;
    std::unique_ptr<TBusyConnecting> Busy;
    TConnection::TState ShownState = TConnection::TState::Disconnected;
    TSendHistory History;
    std::string PassingReason;
};

extern TFormMain* FormMain;

// Connection variables: one set per process. What the status line shows;
// the connection's own state and bytes live in TConnection.
extern TConnectionState ConnectionState;
extern std::string PortName;
extern int32_t PortSpeed;
extern TConsoleLines ConsoleLines;
