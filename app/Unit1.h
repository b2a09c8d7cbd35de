#pragma once
// The monitor's main window and the connection variables it shares with its
// handlers.

#include "AdapterDescription.h"
#include "AdapterIdentity.h"
#include "ConnectionState.h"
#include "ConsoleLines.h"
#include "ElidingLabel.h"
#include "LineSettings.h"
#include "PortDiscovery.h"
#include "ReceiveTaps.h"
#include "SendHistory.h"

#include <QEventLoop>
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
class QSocketNotifier;
class QStatusBar;
class QTimer;
class QWidget;
class TReceiveSession;
class TDeviceWatcher;
class TFindSpeedMenu;
class TLineMenu;
class TModemLinesView;
class TConsoleCommands;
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
    // Shows the console line list in the pane under the view options.
    std::unique_ptr<TConsolePane> Console;
    // Views beside the console read every received chunk here.
    TReceiveTaps ReceiveTaps;
    // View > Plot, its pane and its saving.
    TPlotCommands* Plot;

    // Speed and frame applied to an open line at once and kept for later
    // connects; false when the device refused them (the line is unchanged).
    bool ApplyLineSettings(const TLineSettings& frame);
    // The same with only the speed changed.
    bool ApplySpeed(int32_t speed);

    void ButtonConnectClick();
    void ButtonRefreshPortsClick();
    void ComboBoxSerialSpeedSelect();
    void ComboBoxSerialPortsChange();
    void MenuItemOpenPortClick();
    void MenuItemLineSettingsClick();
    void DevicesChanged();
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
    using Clock = std::chrono::steady_clock;
    void ProcessPendingEvents(QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);
    void ServeEventsAndSend(QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);
    void ShowReceivedData();
    void LetOutputDrain();
    void SettleWhileReading(int milliseconds);
    void OpenPort();
    TLineSettings LineFrameAt(int32_t speed) const;
    void ConfigureLine(const TLineSettings& frame);
    void ShowSpeed(int32_t speed);
    bool WaitForAdapter();
    void StopWaitingForAdapter();
    void MarkReconnection();
    void WatchDevices();
    void DrainInput();
    void EndConnection();
    void SendTypedLine();
    void SayIfNotConnected();
    void ShowReason(const std::string& reason);

    std::unique_ptr<Ui::TFormMain> Form;
    std::vector<std::string> PortEntries; // the port list's entries, byte for byte
    std::vector<std::string> TypedPorts;  // Open port's entries, for this run
    bool Centred = false;
    std::unique_ptr<TReceiveSession> Receiving;
    std::vector<TReadMark> ReadMarks; // when each read in ReceivedData came
    std::unique_ptr<TDeviceWatcher> Watcher;
    std::string WatchedDirectory;
    TLineSettings LineFrame; // its speed is the speed list's
    TSendHistory History;
    TAdapterIdentity ConnectedAdapter;
    bool WaitingForAdapter = false;
    bool Reconnected = false;
    bool DeviceVanished = false;
    std::unique_ptr<QSocketNotifier> SerialInput;
};

extern TFormMain* FormMain;

// Connection variables: one set per process.
extern TConnectionState ConnectionState;
extern std::string PortName;
extern int32_t PortSpeed;
extern std::string ReceivedData;
extern TConsoleLines ConsoleLines;
extern bool SendRequested;
extern std::unique_ptr<TBlockSerial> SerialPort;
