#include "Unit1.h"

#include "ui_Unit1.h"

#include "AboutBox.h"
#include "AdapterDescription.h"
#include "BlockSerial.h"
#include "BusyConnecting.h"
#include "CaretBlinkLimit.h"
#include "ConnectProblem.h"
#include "ConsoleCommands.h"
#include "ConsoleGlyphs.h"
#include "ConsolePane.h"
#include "DeviceWatcher.h"
#include "ElidingLabel.h"
#include "FindSpeedMenu.h"
#include "HexSend.h"
#include "LineMenu.h"
#include "LineSettingsDialog.h"
#include "LineTiming.h"
#include "ModemLinesView.h"
#include "OpenPortDialog.h"
#include "PlotCommands.h"
#include "PortAbilitiesView.h"
#include "AnyLink.h"
#include "NoToolkitSettings.h"
#include "ReceiveSession.h"
#include "TransferCommands.h"
#include "TtyLink.h"
#include "TypedPorts.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>

#include <chrono>
#include <cstdio>

TFormMain* FormMain = nullptr;

TConnectionState ConnectionState = stDisconnected;
std::string PortName;
int32_t PortSpeed = 0;
TConsoleLines ConsoleLines;

namespace {
constexpr int RefreshIntervalMs = 500;
constexpr std::chrono::milliseconds BreakLength{250};
const char* const SpeedList = "115200,57600,38400,28800,19200,14400,9600,4800,2400,1200,600,300";
} // namespace

static void LoadResources() {
    Q_INIT_RESOURCE(resources);
}

TFormMain::TFormMain(QWidget* parent)
    : QMainWindow(parent), Form(std::make_unique<Ui::TFormMain>()) {
    LoadResources();
    KeepNoToolkitSettings();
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
    new TCaretBlinkLimit(TCaretBlinkLimit::Usual, this);
    StatusBarMainBottom->addPermanentWidget(ModemLines);
    LineMenu = new TLineMenu(*MainMenuMain, MenuItemHelp->menuAction(), this);
    CreateSerialPort = [] { return std::make_unique<TBlockSerial>(); };
    Devices = std::make_unique<TSystemDeviceTree>(PortDirectory, SysfsRoot);
    Connection = new TConnection(
        ConsoleLines,
        [this](const std::string& address) -> std::unique_ptr<TPortLink> {
            if (IsRemotePort(address))
                return MakeAnyLink(address);
            return std::make_unique<TTtyLink>(CreateSerialPort());
        },
        *Devices, TConnection::Clock::now, TReceiveSession::SystemWallMs, this);
    Connection->SetTaps(&ReceiveTaps);
    // How control bytes show is settled once, from the fonts there are.
    StyleConsole();
    Console = std::make_unique<TConsolePane>(*MemoConsoleMain, ConsoleLines,
                                             ControlFormFor(MemoConsoleMain->font()));
    Commands = new TConsoleCommands(*MainMenuMain, *MenuItemProgram, MenuItemExit,
                                    LineMenu->Menu->menuAction(), *MemoConsoleMain, *Console,
                                    Connection->Log(), this);
    Form->LayoutMain->insertWidget(Form->LayoutMain->indexOf(MemoConsoleMain) + 1,
                                   Commands->FindBar);
    StatusBarMainBottom->addPermanentWidget(Commands->LogState);
    Plot = new TPlotCommands(*Commands, *MenuItemProgram, *MemoConsoleMain, ReceiveTaps, this);
    FindSpeed = new TFindSpeedMenu(*this, *LineMenu->Menu);
    MenuItemOpenPort = new QAction("&Open port...", MenuItemProgram);
    MenuItemOpenPort->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    QAction* firstItem = MenuItemProgram->actions().value(0);
    MenuItemProgram->insertAction(firstItem, MenuItemOpenPort);
    MenuItemProgram->insertSeparator(firstItem);
    Transfers = new TTransferCommands(*MenuItemProgram, MenuItemExit, *StatusBarMainBottom, this);
    Transfers->OpenLink = [this]() -> TPortLink* {
        return Connection->State() == TConnection::TState::Connected ? Connection->Link() : nullptr;
    };
    Transfers->ShowReason = [this](const std::string& reason) { ShowReason(reason); };
    Transfers->ShowEndLine = [this](const std::string& line) {
        ShowReceivedData();
        ConsoleLines.Append((ConsoleLines.LastIsOpen() ? "\n" : "") + line + "\n");
        Console->Show(ConsoleLines.TakeChange());
    };
    Connection->SetDiversion(&Transfers->Divert);

    setWindowIcon(QIcon(":/MAINICON.svg"));
    ConnectHandlers();
    FormCreate();
}

TFormMain::~TFormMain() {
    // The commands watch the pane and use the console, which goes first.
    delete Commands;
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
    connect(Connection, &TConnection::StateChanged, this,
            [this](TConnection::TState state) { ConnectionStateChanged(state); });
    connect(Connection, &TConnection::ReasonChanged, this,
            [this](const std::string& reason) { ShowReason(reason); });
    connect(Connection, &TConnection::LineRunning, this,
            [this](const TLineSettings& running) { LineRunning(running); });
    connect(Connection, &TConnection::DevicesSettled, this, [this] { DevicesSettled(); });
    connect(LineMenu, &TLineMenu::ReasonToShow, this,
            [this](const std::string& reason) { ShowPassingReason(reason); });
    connect(LineMenu, &TLineMenu::BreakRequested, this, [this] { SendBreakClick(); });
    connect(LineMenu->MenuItemReconnect, &QAction::toggled, this,
            [this](bool on) { ReconnectClick(on); });
    Connection->SetReconnect(LineMenu->ReconnectAutomatically());
    connect(Commands, &TConsoleCommands::ReasonToShow, this,
            [this](const std::string& reason) { ShowReason(reason); });
    connect(Plot, &TPlotCommands::ReasonToShow, this,
            [this](const std::string& reason) { ShowReason(reason); });
    connect(Commands, &TConsoleCommands::ReasonEnded, this,
            [this](const std::string& reason) { EndReason(reason); });
    connect(Commands, &TConsoleCommands::ScrollbackChosen, this,
            [this](const TConsoleLines::TLimits& limits) {
                ConsoleLines.SetLimits(limits);
                Console->Show(ConsoleLines.TakeChange());
            });
    connect(Commands->MenuItemTimestamps, &QAction::toggled, Connection,
            [this](bool on) { Connection->SetReadTimesShown(on); });
    connect(Commands, &TConsoleCommands::ConsoleCleared, this, [this] {
        Connection->DropPending();
        ConsoleLines.Clear();
    });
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
    // A frame shows when the pane has the keyboard (for copying). The
    // scroll bar is in flat colours: the usual style fills its groove with
    // a gradient, which the toolkit spreads over worker threads, waking two
    // threads at every refresh that moves the bar.
    MemoConsoleMain->setStyleSheet(
        "QPlainTextEdit { background: black; color: #00ff00; border: 2px solid #303030; }"
        "QPlainTextEdit:focus { border: 2px solid #00a000; }"
        "QScrollBar:vertical { background: #181818; width: 12px; margin: 0; }"
        "QScrollBar::handle:vertical { background: #505050; min-height: 24px; }"
        "QScrollBar::handle:vertical:hover { background: #707070; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }");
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
    SerialDisconnect();
}

void TFormMain::MenuItemExitClick() {
    SerialDisconnect();
    close();
}

void TFormMain::MenuItemAboutClick() {
    ShowAboutBox(this);
}

void TFormMain::UpdateStatusBar() {
    StatusLine->setText(
        QString::fromLocal8Bit(StatusLineText(ConnectionState, PortName, PortSpeed, Connection->Chosen())));
    MemoConsoleMain->setPlaceholderText(ConsolePlaceholder(ConnectionState));
}

// A speed chosen while connected applies to the line at once, so the list
// never shows a speed the line does not run at; chosen at any other time it
// is what the next connect or reconnect applies.
void TFormMain::ComboBoxSerialSpeedSelect() {
    ApplyLineSettings(LineFrameAt(ComboBoxSerialSpeed->currentText().toInt()));
}

void TFormMain::ButtonRefreshPortsClick() {
    UpdatePorts();
}

void TFormMain::UpdatePorts() {
    ListPorts(true);
}

// Rebuilds the port list; the device names go to standard output when asked
// for (Refresh, a connect, a disconnect) or when they changed.
void TFormMain::ListPorts(bool printAlways) {
    ComboBoxSerialPorts->clear();
    std::vector<std::string> names;
    PortEntries =
        BuildPortList(PortDirectory, [&names](const std::string& name) { names.push_back(name); });
    if (printAlways || names != PrintedDevices) {
        for (const std::string& name : names) {
            // A closed or broken standard output must not take the window
            // down: the listing is a courtesy, the list is what matters.
            std::fwrite(name.data(), 1, name.size(), stdout);
            std::fputc('\n', stdout);
        }
        std::fflush(stdout);
    }
    PrintedDevices = std::move(names);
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

// Devices came or went: a burst of changes makes one rebuild.
void TFormMain::DevicesChanged() {
    Connection->DevicesChanged();
}

// The changes paused: the list follows by itself and keeps what the user had
// selected.
void TFormMain::DevicesSettled() {
    const int selected = ComboBoxSerialPorts->currentIndex();
    const std::string kept = selected >= 0 && selected < static_cast<int>(PortEntries.size())
                                 ? PortEntries[static_cast<size_t>(selected)]
                                 : std::string();
    ListPorts(false);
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
    connect(Watcher.get(), &TDeviceWatcher::AdapterLinksChanged, this,
            [this] { DevicesChanged(); });
}

// Ends whatever connection there is; the window shows the end when the
// connection says Disconnected, which calls this again.
void TFormMain::SerialDisconnect() {
    if (Connection->State() != TConnection::TState::Disconnected) {
        Connection->CloseNow();
        return;
    }
    TimerRefreshReceivedData->stop();
    // What was read since the last refresh is shown, not dropped.
    ShowReceivedData();
    Commands->FlushLog();
    ConsoleLines.Clear();
    LineMenu->Follow(nullptr);
    FindSpeed->Follow(nullptr);
    ModemLines->Follow(nullptr);
    ConnectionState = stDisconnected;
    UpdateStatusBar();
    UpdatePorts();
}

void TFormMain::ButtonConnectClick() {
    switch (Connection->State()) {
    case TConnection::TState::Disconnected:
        SerialConnect();
        break;
    case TConnection::TState::Connected:
        SerialStartDisconnection();
        break;
    case TConnection::TState::Connecting:
    case TConnection::TState::WaitingForAdapter:
        // While it connects or waits for the adapter, the button reads Disconnect.
        Connection->Disconnect();
        break;
    case TConnection::TState::Disconnecting:
        break;
    }
    EditSerialSend->setFocus();
}

void TFormMain::SerialConnect() {
    const int selected = ComboBoxSerialPorts->currentIndex();
    PortName = selected >= 0 && selected < static_cast<int>(PortEntries.size())
                   ? PortEntries[static_cast<size_t>(selected)]
                   : ComboBoxSerialPorts->currentText().toStdString();
    PortSpeed = ComboBoxSerialSpeed->currentText().toInt();
    Connection->Settle = std::chrono::milliseconds(2 * ConnectSettleMs);
    Connection->Connect(PortName, LineFrameAt(PortSpeed));
}

// The one place that follows the connection's state: the status line, the
// button, the busy cursor, the refresh timer and the line controls.
void TFormMain::ConnectionStateChanged(TConnection::TState state) {
    // A transfer needs the open line: it ends with the connection, before
    // the link it writes to is gone.
    if (state != TConnection::TState::Connected) {
        const bool lost = ShownState == TConnection::TState::Connected &&
                          (state == TConnection::TState::WaitingForAdapter ||
                           state == TConnection::TState::Disconnected);
        Transfers->ConnectionEnded(lost);
    }
    ShownState = state;
    ConnectionState = StatusStateOf(state);
    PortName = Connection->Address();
    PortSpeed = Connection->Speed();
    ButtonConnect->setText(ConnectButtonCaption(state));
    // Every open, before its first read: the plot passes over a line the
    // device was already in the middle of.
    if (state == TConnection::TState::Connecting)
        Plot->ConnectionOpened();
    if (state == TConnection::TState::Connecting && !Connection->Resumed())
        Busy = std::make_unique<TBusyConnecting>(*StatusReason);
    else
        Busy.reset();
    switch (state) {
    case TConnection::TState::Connected:
        LineMenu->Follow(Connection->Link());
        FindSpeed->Follow(Connection->Link());
        ModemLines->Follow(Connection->Link());
        ShowPortAbilities(Connection->Address(), *ComboBoxSerialSpeed, *LineMenu);
        TimerRefreshReceivedData->start();
        if (Connection->Resumed()) {
            MarkReconnection();
            // The list shows the device it came back as.
            ListPorts(false);
        } else {
            PollSerialPort2();
            UpdatePorts();
        }
        break;
    case TConnection::TState::WaitingForAdapter:
        // An adapter that is waited for comes back to the same console.
        TimerRefreshReceivedData->stop();
        ShowReceivedData();
        Commands->FlushLog();
        LineMenu->Follow(nullptr);
        FindSpeed->Follow(nullptr);
        ModemLines->Follow(nullptr);
        break;
    case TConnection::TState::Disconnected:
        SerialDisconnect();
        return;
    case TConnection::TState::Connecting:
    case TConnection::TState::Disconnecting:
        break;
    }
    UpdateStatusBar();
}

// A new connection starts with an empty console and send line; the reading
// itself is the connection's read step, woken by the port's descriptor.
void TFormMain::PollSerialPort2() {
    Console->Clear();
    EditSerialSend->clear();
}

void TFormMain::LineRunning(const TLineSettings& running) {
    PortSpeed = running.Speed;
    ShowSpeed(running.Speed);
    UpdateStatusBar();
}

TLineSettings TFormMain::LineFrameAt(int32_t speed) const {
    TLineSettings frame = Connection->Chosen();
    frame.Speed = speed;
    return frame;
}

// Speed and frame from the Line settings dialog or the speed list: applied
// to an open line at once, kept for later connects; a refused setting
// leaves the line as it was.
bool TFormMain::ApplyLineSettings(const TLineSettings& frame) {
    if (Connection->Link()) {
        const auto running = Connection->ApplyLineSettings(frame);
        if (!running)
            ShowSpeed(PortSpeed);
        return running.has_value() && *running == frame;
    }
    Connection->ApplyLineSettings(frame);
    ShowSpeed(frame.Speed);
    return true;
}

int32_t TFormMain::ApplySpeed(int32_t speed) {
    const auto running = Connection->ApplyLineSettings(LineFrameAt(speed));
    if (!running) {
        ShowSpeed(PortSpeed);
        return 0;
    }
    return running->Speed;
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

void TFormMain::SendBreakClick() {
    Connection->SendBreak(BreakLength);
}

// Switched off while waiting, the wait ends at once.
void TFormMain::ReconnectClick(bool on) {
    Connection->SetReconnect(on);
}

// The console goes on across the gap, with a line that marks it.
void TFormMain::MarkReconnection() {
    ConsoleLines.Append((ConsoleLines.LastIsOpen() ? "\n--- reconnected: " : "--- reconnected: ") +
                        PortName + " ---\n");
    Console->Show(ConsoleLines.TakeChange());
}

void TFormMain::SendTypedLine() {
    const std::string typed = EditSerialSend->text().toStdString();
    // A line in the middle of a protocol would break it; the text waits.
    if (Transfers->Running()) {
        ShowReason("A file transfer is running");
        return;
    }
    History.Add(typed);
    const THexBytes toSend = TypedBytes(typed, LineMenu->Ending(), LineMenu->SendHex());
    if (!toSend.Ok) {
        ShowReason(toSend.Reason); // nothing goes out, the text stays to be mended
        return;
    }
    // Queued: it goes out as the device takes it, and a failure comes back
    // as a reason.
    if (Connection->Send(toSend.Bytes)) {
        EditSerialSend->clear();
        EndReason(PassingReason);
    }
}

void TFormMain::SerialStartDisconnection() {
    Connection->Disconnect();
}

void TFormMain::ButtonSerialSendClick() {
    EditSerialSend->setFocus();
    if (ConnectionState == stDisconnected)
        ShowReason(NotConnectedReason);
    else
        SendTypedLine();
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
    // Nothing is written outside a connection; the typed text stays for later.
    if (ConnectionState == stDisconnected)
        ShowReason(NotConnectedReason);
    else
        SendTypedLine();
    return true;
}

void TFormMain::ShowReason(const std::string& reason) {
    StatusReason->setText(QString::fromStdString(reason));
}

void TFormMain::ShowPassingReason(const std::string& reason) {
    ShowReason(reason);
    PassingReason = reason;
}

void TFormMain::EndReason(const std::string& reason) {
    if (!reason.empty() && StatusReason->text() == QString::fromStdString(reason))
        StatusReason->clear();
}

// Shows what came since the last tick. Serves no events itself: a dialog
// opened from here would hold the console until it closed.
void TFormMain::TimerRefreshReceivedDataTimer() {
    ShowReceivedData();
    Commands->FlushLog();
}

void TFormMain::ShowReceivedData() {
    if (Connection->MovePendingTo(ConsoleLines))
        Console->Show(ConsoleLines.TakeChange());
}
