#include "Unit1.h"

#include "ui_Unit1.h"

#include "AdapterDescription.h"
#include "AdapterWait.h"
#include "BlockSerial.h"
#include "BusyConnecting.h"
#include "ConnectProblem.h"
#include "ConsoleCommands.h"
#include "ConsoleGlyphs.h"
#include "ConsolePane.h"
#include "DeviceWatcher.h"
#include "ElidingLabel.h"
#include "FindSpeedMenu.h"
#include "LineMenu.h"
#include "LineSettingsDialog.h"
#include "LineTiming.h"
#include "ModemLinesView.h"
#include "OpenPortDialog.h"
#include "PlotCommands.h"
#include "PortAbilitiesView.h"
#include "ReceiveSession.h"
#include "TypedPorts.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <thread>

TFormMain* FormMain = nullptr;

TConnectionState ConnectionState = stDisconnected;
std::string PortName;
int32_t PortSpeed = 0;
std::string ReceivedData;
TConsoleLines ConsoleLines;
bool SendRequested = false;
std::unique_ptr<TBlockSerial> SerialPort;

namespace {
constexpr int RefreshIntervalMs = 500;
const char* const SpeedList = "115200,57600,38400,28800,19200,14400,9600,4800,2400,1200,600,300";
// The version has one home, the build's project version.
const char* const AboutText = "VimbraSerialMonitor " VIMBRA_VERSION "\n"
                              "Written by the VimbraSerialMonitor developers.";
} // namespace

static void LoadResources() {
    Q_INIT_RESOURCE(resources);
}

TFormMain::TFormMain(QWidget* parent)
    : QMainWindow(parent), Form(std::make_unique<Ui::TFormMain>()) {
    LoadResources();
    // Handlers reach the window through FormMain, also while it is built.
    FormMain = this;
    Form->setupUi(this);

    ButtonRefreshPorts = Form->ButtonRefreshPorts;
    ButtonSerialSend = Form->ButtonSerialSend;
    ButtonConnect = Form->ButtonConnect;
    ComboBoxSerialSpeed = Form->ComboBoxSerialSpeed;
    ComboBoxSerialPorts = Form->ComboBoxSerialPorts;
    EditSerialSend = Form->EditSerialSend;
    LabelPortSpeed = Form->LabelPortSpeed;
    LabelSerialPort = Form->LabelSerialPort;
    MainMenuMain = Form->MainMenuMain;
    MemoConsoleMain = Form->MemoConsoleMain;
    MenuItemAbout = Form->MenuItemAbout;
    MenuItemHelp = Form->MenuItemHelp;
    MenuItemProgram = Form->MenuItemProgram;
    MenuItemExit = Form->MenuItemExit;
    PanelMainBottom = Form->PanelMainBottom;
    PanelMainTop = Form->PanelMainTop;
    StatusBarMainBottom = Form->StatusBarMainBottom;

    TimerRefreshReceivedData = new QTimer(this);
    TimerRefreshReceivedData->setObjectName("TimerRefreshReceivedData");

    StatusLine = new QLabel(this);
    StatusLine->setObjectName("StatusLine");
    // Named by their texts: a screen reader hears what the eye sees.
    StatusReason = new TElidingLabel(this);
    StatusReason->setObjectName("StatusReason");
    StatusLine->setContentsMargins(4, 0, 4, 0);
    StatusReason->setContentsMargins(4, 0, 4, 0);
    StatusBarMainBottom->addWidget(StatusLine);
    StatusBarMainBottom->addPermanentWidget(StatusReason, 1);
    ModemLines = new TModemLinesView(this);
    StatusBarMainBottom->addPermanentWidget(ModemLines);
    LineMenu = new TLineMenu(*MainMenuMain, MenuItemHelp->menuAction(), this);
    // How control bytes show is settled once, from the fonts there are.
    StyleConsole();
    Console = std::make_unique<TConsolePane>(*MemoConsoleMain, ConsoleLines,
                                             ControlFormFor(MemoConsoleMain->font()));
    Commands = new TConsoleCommands(*MainMenuMain, *MenuItemProgram, MenuItemExit,
                                    LineMenu->Menu->menuAction(), *MemoConsoleMain, *Console, this);
    Commands->ShowReason = [this](const std::string& reason) { ShowReason(reason); };
    Commands->ClearReceived = [this] {
        ReceivedData.clear();
        ReadMarks.clear();
        ConsoleLines.Clear();
    };
    Form->LayoutMain->insertWidget(Form->LayoutMain->indexOf(MemoConsoleMain) + 1,
                                   Commands->FindBar);
    StatusBarMainBottom->addPermanentWidget(Commands->LogState);
    Plot = new TPlotCommands(*Commands, *MenuItemProgram, *MemoConsoleMain, ReceiveTaps, this);
    LineMenu->ShowReason = [this](const std::string& reason) { ShowReason(reason); };
    FindSpeed = new TFindSpeedMenu(*this, *LineMenu->Menu);
    MenuItemOpenPort = new QAction("&Open port...", MenuItemProgram);
    MenuItemOpenPort->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    QAction* firstItem = MenuItemProgram->actions().value(0);
    MenuItemProgram->insertAction(firstItem, MenuItemOpenPort);
    MenuItemProgram->insertSeparator(firstItem);

    CreateSerialPort = [] { return std::make_unique<TBlockSerial>(); };
    setWindowIcon(QIcon(":/MAINICON.svg"));
    ConnectHandlers();
    FormCreate();
}

TFormMain::~TFormMain() {
    if (FormMain == this)
        FormMain = nullptr;
}

void TFormMain::ConnectHandlers() {
    connect(ButtonConnect, &QPushButton::clicked, this, [this] { ButtonConnectClick(); });
    connect(ButtonRefreshPorts, &QPushButton::clicked, this, [this] { ButtonRefreshPortsClick(); });
    connect(ButtonSerialSend, &QPushButton::clicked, this, [this] { ButtonSerialSendClick(); });
    connect(MenuItemExit, &QAction::triggered, this, [this] { MenuItemExitClick(); });
    connect(MenuItemAbout, &QAction::triggered, this, [this] { MenuItemAboutClick(); });
    connect(LineMenu->MenuItemLineSettings, &QAction::triggered, this,
            [this] { MenuItemLineSettingsClick(); });
    connect(ComboBoxSerialSpeed, &QComboBox::activated, this,
            [this] { ComboBoxSerialSpeedSelect(); });
    connect(MenuItemOpenPort, &QAction::triggered, this, [this] { MenuItemOpenPortClick(); });
    connect(ComboBoxSerialPorts, &QComboBox::currentIndexChanged, this,
            [this] { ComboBoxSerialPortsChange(); });
    connect(TimerRefreshReceivedData, &QTimer::timeout, this,
            [this] { TimerRefreshReceivedDataTimer(); });
    // Key presses of the send line and the buttons arrive through the
    // event filter.
    EditSerialSend->installEventFilter(this);
    for (QPushButton* button : {ButtonRefreshPorts, ButtonConnect, ButtonSerialSend})
        button->installEventFilter(this);
    MenuItemExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // F10 opens the menu bar, as elsewhere on the desktop.
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(menuKey, &QShortcut::activated, this,
            [this] { MainMenuMain->setActiveAction(MenuItemProgram->menuAction()); });
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QMainWindow::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (watched == EditSerialSend)
        return EditSerialSendKeyPress(key);
    // Enter presses a focused button, as Space does.
    if (auto* button = qobject_cast<QPushButton*>(watched);
        button && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        button->click();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TFormMain::FormCreate() {
    TimerRefreshReceivedData->stop();
    TimerRefreshReceivedData->setInterval(RefreshIntervalMs);
    ConnectionState = stDisconnected;
    ReceivedData.clear();
    UpdateStatusBar();
    UpdatePorts();
    ComboBoxSerialSpeed->clear();
    ComboBoxSerialSpeed->addItems(QString(SpeedList).split(','));
    ComboBoxSerialSpeed->setCurrentIndex(0);
    setWindowTitle("VimbraSerialMonitor");
    StyleConsole();
}

void TFormMain::StyleConsole() {
    QFont font("DejaVu Sans Mono", 10);
    if (!QFontDatabase::families().contains("DejaVu Sans Mono")) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSize(10);
    }
    MemoConsoleMain->setFont(font);
    QPalette palette = MemoConsoleMain->palette();
    palette.setColor(QPalette::Base, Qt::black);
    palette.setColor(QPalette::Text, QColor(0x00, 0xFF, 0x00));
    MemoConsoleMain->setPalette(palette);
    // A run without spaces must wrap too, as a terminal does.
    MemoConsoleMain->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Nothing can be typed into the pane, so Tab moves on to the send line.
    MemoConsoleMain->setTabChangesFocus(true);
    // A frame shows when the pane has the keyboard (for copying).
    MemoConsoleMain->setStyleSheet(
        "QPlainTextEdit { background: black; color: #00ff00; border: 2px solid #303030; }"
        "QPlainTextEdit:focus { border: 2px solid #00a000; }");
}

void TFormMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (Centred)
        return;
    Centred = true;
    if (QScreen* s = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TFormMain::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

void TFormMain::FormClose() {
    WaitingForAdapter = false;
    SerialDisconnect();
}

void TFormMain::MenuItemExitClick() {
    WaitingForAdapter = false;
    SerialDisconnect();
    close();
}

void TFormMain::MenuItemAboutClick() {
    QMessageBox box(QMessageBox::Information, "About VimbraSerialMonitor", AboutText,
                    QMessageBox::Ok, this);
    box.setObjectName("AboutBox");
    box.exec();
}

void TFormMain::UpdateStatusBar() {
    StatusLine->setText(
        QString::fromLocal8Bit(StatusLineText(ConnectionState, PortName, PortSpeed)));
}

// A speed chosen while connected applies to the line at once, so the list
// never shows a speed the line does not run at.
void TFormMain::ComboBoxSerialSpeedSelect() {
    const int32_t speed = ComboBoxSerialSpeed->currentText().toInt();
    if (ConnectionState == stConnected && speed != PortSpeed)
        ApplyLineSettings(LineFrameAt(speed));
}

void TFormMain::ButtonRefreshPortsClick() {
    UpdatePorts();
}

void TFormMain::UpdatePorts() {
    ComboBoxSerialPorts->clear();
    PortEntries = BuildPortList(PortDirectory, [](const std::string& name) {
        // A closed or broken standard output must not take the window down:
        // the listing is a courtesy, the list itself is what matters.
        std::fwrite(name.data(), 1, name.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    });
    PortEntries = WithTypedPorts(std::move(PortEntries), TypedPorts);
    // Each adapter shows its product and serial number after its path, so
    // two alike boards can be told apart; the path is what gets opened.
    for (const std::string& entry : PortEntries)
        ComboBoxSerialPorts->addItem(
            QString::fromLocal8Bit(PortEntryText(entry, DescribeAdapter(entry, SysfsRoot))));
    const int found = FindPortIndex(PortEntries, PortName);
    ComboBoxSerialPorts->setCurrentIndex(found < 0 ? 0 : found);
    WatchDevices();
}

void TFormMain::MenuItemOpenPortClick() {
    TOpenPortDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    AddTypedPort(TypedPorts, dialog.Entry());
    UpdatePorts();
    ComboBoxSerialPorts->setCurrentIndex(FindPortIndex(PortEntries, dialog.Entry()));
}

void TFormMain::ComboBoxSerialPortsChange() {
    const int selected = ComboBoxSerialPorts->currentIndex();
    if (selected >= 0 && selected < static_cast<int>(PortEntries.size()))
        ShowPortAbilities(PortEntries[static_cast<size_t>(selected)], *ComboBoxSerialSpeed,
                          *LineMenu);
}

// Devices came or went: the list follows by itself and keeps what the user
// had selected.
void TFormMain::DevicesChanged() {
    const int selected = ComboBoxSerialPorts->currentIndex();
    const std::string kept = selected >= 0 && selected < static_cast<int>(PortEntries.size())
                                 ? PortEntries[static_cast<size_t>(selected)]
                                 : std::string();
    UpdatePorts();
    const int found = FindPortIndex(PortEntries, kept);
    if (!kept.empty() && found >= 0)
        ComboBoxSerialPorts->setCurrentIndex(found);
}

void TFormMain::WatchDevices() {
    if (Watcher && WatchedDirectory == PortDirectory)
        return;
    WatchedDirectory = PortDirectory;
    Watcher = std::make_unique<TDeviceWatcher>(PortDirectory);
    connect(Watcher.get(), &TDeviceWatcher::DevicesChanged, this, [this] { DevicesChanged(); });
}

void TFormMain::SerialDisconnect() {
    TimerRefreshReceivedData->stop();
    // What was read since the last refresh is shown, not dropped.
    if (!ReceivedData.empty())
        ShowReceivedData();
    ReceivedData.clear();
    ReadMarks.clear();
    Commands->FlushLog();
    // An adapter that is waited for comes back to the same console.
    if (!(DeviceVanished && LineMenu->ReconnectAutomatically()))
        ConsoleLines.Clear();
    if (SerialPort)
        LetOutputDrain();
    // The notifier must go before its descriptor closes; it may be the one
    // whose signal got us here.
    if (SerialInput) {
        SerialInput->setEnabled(false);
        SerialInput.release()->deleteLater();
    }
    LineMenu->Follow(nullptr);
    FindSpeed->Follow(nullptr);
    ModemLines->Follow(nullptr);
    SerialPort.reset();
    ConnectionState = stDisconnected;
    UpdateStatusBar();
    UpdatePorts();
}

void TFormMain::ButtonConnectClick() {
    // While an unplugged adapter is awaited the button reads Disconnect.
    if (WaitingForAdapter) {
        StopWaitingForAdapter();
        return;
    }
    if (ConnectionState == stDisconnected)
        SerialConnect();
    else if (ConnectionState == stConnected)
        SerialStartDisconnection();
    EditSerialSend->setFocus();
    while (ConnectionState == stConnected) {
        ButtonConnect->setText("Disconnect");
        PollSerialPort2();
        if (!DeviceVanished || !LineMenu->ReconnectAutomatically() || !WaitForAdapter())
            break;
    }
    ButtonConnect->setText("Connect");
}

void TFormMain::SerialConnect() {
    ReceivedData.clear();
    ReadMarks.clear();
    ConsoleLines.Clear();
    const int selected = ComboBoxSerialPorts->currentIndex();
    PortName = selected >= 0 && selected < static_cast<int>(PortEntries.size())
                   ? PortEntries[static_cast<size_t>(selected)]
                   : ComboBoxSerialPorts->currentText().toStdString();
    PortSpeed = ComboBoxSerialSpeed->currentText().toInt();
    OpenPort();
    UpdateStatusBar();
    UpdatePorts();
}

// Opens PortName at PortSpeed with the line's frame; on success the
// connection is up, else the reason says why.
void TFormMain::OpenPort() {
    const TBusyConnecting busy(*StatusReason);
    Plot->ConnectionOpened();
    // Known now: once unplugged, its links are gone.
    ConnectedAdapter = IdentifyAdapter(PortName, PortDirectory, SysfsRoot);
    SerialPort = CreateSerialPort();
    try {
        // The lock keeps a second program from taking half of the bytes.
        SerialPort->LinuxLock = true;
        SerialPort->Connect(PortName);
        if (SerialPort->LastError() == 0) {
            // At once: the open resets many boards, and their first words
            // must meet a raw line at the right speed, not a canonical one.
            ConfigureLine(LineFrameAt(PortSpeed));
        }
        if (SerialPort->LastError() == 0)
            SettleWhileReading(2 * ConnectSettleMs);
        if (SerialPort->LastError() == 0) {
            ConnectionState = stConnected;
            TimerRefreshReceivedData->start();
            StatusReason->clear();
            LineMenu->Follow(SerialPort.get());
            FindSpeed->Follow(SerialPort.get());
            ModemLines->Follow(SerialPort.get());
        } else {
            const int32_t failure = SerialPort->LastError();
            const std::string failureText = SerialPort->LastErrorDesc();
            SerialDisconnect();
            ShowReason(ConnectFailureReason(failure, failureText, PortName));
        }
    } catch (...) {
        SerialDisconnect();
    }
}

TLineSettings TFormMain::LineFrameAt(int32_t speed) const {
    TLineSettings frame = LineFrame;
    frame.Speed = speed;
    return frame;
}

void TFormMain::ConfigureLine(const TLineSettings& frame) {
    const TConfigureArguments a = ConfigureArguments(frame);
    SerialPort->Configure(a.Baud, a.Bits, a.Parity, a.Stop, a.Softflow, a.Hardflow);
}

// Speed and frame from the Line settings dialog or the speed list: applied
// to an open line at once, kept for later connects; a refused setting
// leaves the line as it was.
bool TFormMain::ApplyLineSettings(const TLineSettings& frame) {
    if (ConnectionState == stConnected && SerialPort) {
        ConfigureLine(frame);
        if (SerialPort->LastError() != 0) {
            const int32_t code = SerialPort->LastError();
            const std::string text = SerialPort->LastErrorDesc();
            ConfigureLine(LineFrameAt(PortSpeed));
            ShowReason(SpeedRefusedReason(frame.Speed, code, text));
            ShowSpeed(PortSpeed);
            return false;
        }
        PortSpeed = frame.Speed;
        StatusReason->clear();
        UpdateStatusBar();
    }
    LineFrame = frame;
    ShowSpeed(frame.Speed);
    return true;
}

bool TFormMain::ApplySpeed(int32_t speed) {
    return ApplyLineSettings(LineFrameAt(speed));
}

// Selects `speed` in the speed list, entering it at its sorted place when
// it was typed in.
void TFormMain::ShowSpeed(int32_t speed) {
    std::vector<int32_t> listed;
    for (int i = 0; i < ComboBoxSerialSpeed->count(); ++i)
        listed.push_back(ComboBoxSerialSpeed->itemText(i).toInt());
    const TSpeedPlace place = FindSpeedPlace(listed, speed);
    if (!place.Present)
        ComboBoxSerialSpeed->insertItem(static_cast<int>(place.Index), QString::number(speed));
    ComboBoxSerialSpeed->setCurrentIndex(static_cast<int>(place.Index));
}

void TFormMain::MenuItemLineSettingsClick() {
    TLineSettingsDialog dialog(LineFrameAt(ComboBoxSerialSpeed->currentText().toInt()), this);
    if (dialog.exec() == QDialog::Accepted)
        ApplyLineSettings(dialog.Chosen());
}

// Waits, serving events, until the unplugged adapter comes back and is
// connected again (true), or the user stops waiting or leaves (false).
bool TFormMain::WaitForAdapter() {
    TAdapterWait wait(ConnectedAdapter);
    WaitingForAdapter = true;
    ButtonConnect->setText("Disconnect");
    ShowReason(WaitingForDeviceReason);
    while (WaitingForAdapter) {
        if (const auto path = wait.DeviceToTry(IdentifyPresentAdapters(PortDirectory, SysfsRoot))) {
            PortName = *path;
            OpenPort();
            UpdateStatusBar();
            if (ConnectionState == stConnected) {
                WaitingForAdapter = false;
                MarkReconnection();
                return true;
            }
            // Not ready yet (udev may still be setting its mode): the next
            // change tries again.
            ShowReason(WaitingForDeviceReason);
        }
        // The device watcher wakes this when anything comes or goes.
        ProcessPendingEvents(QEventLoop::WaitForMoreEvents);
    }
    return false;
}

// The console goes on across the gap, with a line that marks it.
void TFormMain::MarkReconnection() {
    Reconnected = true;
    ConsoleLines.Append((ConsoleLines.LastIsOpen() ? "\n--- reconnected: " : "--- reconnected: ") +
                        PortName + " ---\n");
    Console->Show(ConsoleLines.TakeChange());
}

void TFormMain::StopWaitingForAdapter() {
    WaitingForAdapter = false;
    StatusReason->clear();
}

// The settle wait after the open, spent keeping what the device already
// says: a board reset by the open prints its banner now, and a real
// adapter's queue is small.
void TFormMain::SettleWhileReading(int milliseconds) {
    TReceiveSession settling(ReceivedData, ReadMarks, ConsoleLines, &Commands->Log);
    settling.SetTaps(&ReceiveTaps);
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        if (!SerialPort->WaitReadable(static_cast<int32_t>(left.count())))
            break;
        const std::string chunk = SerialPort->ReceivePacket(0);
        if (chunk.empty()) {
            // Hung up, or someone else took the bytes: nothing to keep now.
            if (SerialPort->LineHungUp(0))
                break;
            continue;
        }
        settling.AfterRead(chunk, 0);
    }
    // What the waits saw is the loop's to judge; the configure succeeded.
    SerialPort->SetError(0);
}

void TFormMain::PollSerialPort2() {
    if (!Reconnected) {
        Console->Clear();
        EditSerialSend->clear();
    }
    Reconnected = false;
    SendRequested = false;
    DeviceVanished = false;
    Receiving =
        std::make_unique<TReceiveSession>(ReceivedData, ReadMarks, ConsoleLines, &Commands->Log);
    Receiving->SetTaps(&ReceiveTaps);
    try {
        // Input wakes the idle loop, and keeps being read while a dialog
        // runs its own event loop.
        SerialInput = std::make_unique<QSocketNotifier>(SerialPort->Handle, QSocketNotifier::Read);
        connect(SerialInput.get(), &QSocketNotifier::activated, this, [this] { DrainInput(); });
        ServeEventsAndSend();
        // The window closed in that event processing has no port left.
        while (SerialPort && ConnectionState == stConnected) {
            const std::string chunk = SerialPort->ReceivePacket(0);
            TReceiveSession::TStep step = Receiving->AfterRead(chunk, SerialPort->LastError());
            if (step.Action == TReceiveSession::TAction::WaitForDevice) {
                step.Action = TReceiveSession::AfterWait(
                    SerialPort->LineHungUp(static_cast<int32_t>(step.Wait.count())));
            } else if (step.Action == TReceiveSession::TAction::WaitForEvents) {
                step.Action = TReceiveSession::AfterWait(SerialPort->LineHungUp(0));
                if (step.Action != TReceiveSession::TAction::DeviceGone)
                    ServeEventsAndSend(QEventLoop::WaitForMoreEvents);
            }
            if (step.Action == TReceiveSession::TAction::DeviceGone) {
                DeviceVanished = true;
                break;
            }
            // A device that never pauses must not freeze the window.
            if (SerialPort && Receiving->EventsDue())
                ServeEventsAndSend();
        }
    } catch (...) {
        SerialDisconnect();
    }
    EndConnection();
}

void TFormMain::EndConnection() {
    SerialDisconnect();
    Receiving.reset();
    if (DeviceVanished)
        ShowReason(DeviceDisconnectedReason);
    UpdateStatusBar();
    UpdatePorts();
}

// Reads what the notifier saw. In the loop's own event processing this is
// one more read; inside a dialog's event loop it is the only reader.
void TFormMain::DrainInput() {
    if (!SerialPort || !Receiving || ConnectionState == stDisconnected)
        return;
    const std::string chunk = SerialPort->ReceivePacket(0);
    const TReceiveSession::TStep step = Receiving->AfterRead(chunk, SerialPort->LastError());
    const bool gone = step.Action == TReceiveSession::TAction::DeviceGone ||
                      (chunk.empty() && SerialPort->LineHungUp(0));
    if (!gone)
        return;
    // Ended here, not when the dialog returns: the window tells the truth
    // behind it, and the loop leaves as soon as it runs again.
    DeviceVanished = true;
    SerialDisconnect();
    ButtonConnect->setText("Connect");
    ShowReason(DeviceDisconnectedReason);
}

void TFormMain::ServeEventsAndSend(QEventLoop::ProcessEventsFlags flags) {
    ProcessPendingEvents(flags);
    if (SendRequested && SerialPort)
        SendTypedLine();
    SendRequested = false;
}

void TFormMain::SendTypedLine() {
    const std::string typed = EditSerialSend->text().toStdString();
    const std::string line = LineToSend(typed, LineMenu->Ending());
    History.Add(typed);
    SerialPort->SendTimeout = SendBound(line.size(), PortSpeed);
    const int32_t sent = SerialPort->SendBuffer(line.data(), static_cast<int32_t>(line.size()));
    if (SerialPort->LastError() == 0) {
        EditSerialSend->clear();
        return;
    }
    ShowReason(
        SendFailureReason(sent, line.size(), SerialPort->LastError(), SerialPort->LastErrorDesc()));
    if (MeansDeviceGone(SerialPort->LastError()))
        return; // the loop's next read ends the connection
    EditSerialSend->clear();
}

void TFormMain::ProcessPendingEvents(QEventLoop::ProcessEventsFlags flags) {
    QCoreApplication::processEvents(flags);
    if (Receiving)
        Receiving->EventsServed();
}

void TFormMain::SerialStartDisconnection() {
    ConnectionState = stDisconnecting;
    UpdateStatusBar();
}

void TFormMain::ButtonSerialSendClick() {
    SendRequested = true;
    EditSerialSend->setFocus();
    SayIfNotConnected();
}

bool TFormMain::EditSerialSendKeyPress(int key) {
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        const std::string current = EditSerialSend->text().toStdString();
        EditSerialSend->setText(QString::fromStdString(key == Qt::Key_Up ? History.Older(current)
                                                                         : History.Newer(current)));
        return true;
    }
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    SendRequested = true;
    SayIfNotConnected();
    return true;
}

// Nothing is written outside a connection; the typed text stays for later.
void TFormMain::SayIfNotConnected() {
    if (ConnectionState != stDisconnected)
        return;
    SendRequested = false;
    ShowReason(NotConnectedReason);
}

void TFormMain::ShowReason(const std::string& reason) {
    StatusReason->setText(QString::fromStdString(reason));
}

void TFormMain::TimerRefreshReceivedDataTimer() {
    TimerRefreshReceivedData->stop();
    if (!ReceivedData.empty())
        ShowReceivedData();
    Commands->FlushLog();
    ProcessPendingEvents();
    // A disconnect served in that event processing leaves the timer off.
    if (ConnectionState != stDisconnected)
        TimerRefreshReceivedData->start();
}

void TFormMain::ShowReceivedData() {
    ConsoleLines.Append(ReceivedData, ReadMarks);
    ReceivedData.clear();
    ReadMarks.clear();
    Console->Show(ConsoleLines.TakeChange());
}

// Closing discards what the kernel has not sent yet, such as a line typed
// just before Disconnect on a slow line; give it the time it needs to go out.
void TFormMain::LetOutputDrain() {
    const auto deadline = Clock::now() + DrainBound(SerialPort->BytesUnsent(), PortSpeed);
    while (SerialPort->BytesUnsent() > 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}
