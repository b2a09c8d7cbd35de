#include "Unit1.h"

#include "ui_Unit1.h"

#include "BlockSerial.h"
#include "ConnectProblem.h"
#include "ConsoleView.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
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
const char* const AboutText = "VimbraSerialMonitor 1.0.3\n"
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
    StatusLine->setAccessibleName("Status");
    StatusReason = new QLabel(this);
    StatusReason->setObjectName("StatusReason");
    StatusReason->setAccessibleName("Connection problem");
    StatusLine->setContentsMargins(4, 0, 4, 0);
    StatusReason->setContentsMargins(4, 0, 4, 0);
    StatusBarMainBottom->addWidget(StatusLine, 1);
    StatusBarMainBottom->addPermanentWidget(StatusReason);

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
    connect(TimerRefreshReceivedData, &QTimer::timeout, this,
            [this] { TimerRefreshReceivedDataTimer(); });
    // Key presses of the send line arrive through the event filter.
    EditSerialSend->installEventFilter(this);
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == EditSerialSend && event->type() == QEvent::KeyPress)
        return EditSerialSendKeyPress(static_cast<QKeyEvent*>(event)->key());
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
    QMessageBox box(QMessageBox::Information, "About VimbraSerialMonitor", AboutText,
                    QMessageBox::Ok, this);
    box.setObjectName("AboutBox");
    box.exec();
}

void TFormMain::UpdateStatusBar() {
    StatusLine->setText(
        QString::fromLocal8Bit(StatusLineText(ConnectionState, PortName, PortSpeed)));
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
    for (const std::string& entry : PortEntries)
        ComboBoxSerialPorts->addItem(QString::fromLocal8Bit(entry));
    const int found = FindPortIndex(PortEntries, PortName);
    ComboBoxSerialPorts->setCurrentIndex(found < 0 ? 0 : found);
}

void TFormMain::SerialDisconnect() {
    TimerRefreshReceivedData->stop();
    // What was read since the last refresh is shown, not dropped.
    if (!ReceivedData.empty())
        ShowReceivedData();
    ReceivedData.clear();
    ConsoleLines.Clear();
    if (SerialPort)
        LetOutputDrain();
    // The notifier must go before its descriptor closes.
    SerialInput.reset();
    SerialPort.reset();
    ConnectionState = stDisconnected;
    UpdateStatusBar();
    UpdatePorts();
}

void TFormMain::ButtonConnectClick() {
    if (ConnectionState == stDisconnected)
        SerialConnect();
    else if (ConnectionState == stConnected)
        SerialStartDisconnection();
    EditSerialSend->setFocus();
    if (ConnectionState == stConnected) {
        ButtonConnect->setText("Disconnect");
        PollSerialPort2();
    }
    ButtonConnect->setText("Connect");
}

void TFormMain::SerialConnect() {
    ReceivedData.clear();
    ConsoleLines.Clear();
    const int selected = ComboBoxSerialPorts->currentIndex();
    PortName = selected >= 0 && selected < static_cast<int>(PortEntries.size())
                   ? PortEntries[static_cast<size_t>(selected)]
                   : ComboBoxSerialPorts->currentText().toStdString();
    PortSpeed = ComboBoxSerialSpeed->currentText().toInt();
    SerialPort = CreateSerialPort();
    try {
        SerialPort->LinuxLock = false;
        SerialPort->Connect(PortName);
        // A failed open makes the configure fail with "Bad file number";
        // the open's own error is the one that tells the user why.
        int32_t failure = SerialPort->LastError();
        std::string failureText = SerialPort->LastErrorDesc();
        Pause(ConnectSettleMs);
        SerialPort->Configure(PortSpeed, 8, 'N', 0, false, false);
        Pause(ConnectSettleMs);
        if (SerialPort->LastError() == 0) {
            ConnectionState = stConnected;
            TimerRefreshReceivedData->start();
            StatusReason->clear();
        } else {
            if (failure == 0) {
                failure = SerialPort->LastError();
                failureText = SerialPort->LastErrorDesc();
            }
            SerialDisconnect();
            StatusReason->setText(
                QString::fromStdString(ConnectFailureReason(failure, failureText, PortName)));
        }
    } catch (...) {
        SerialDisconnect();
    }
    UpdateStatusBar();
    UpdatePorts();
}

void TFormMain::PollSerialPort2() {
    MemoConsoleMain->clear();
    EditSerialSend->clear();
    SendRequested = false;
    bool deviceGone = false;
    try {
        // Input on the port wakes the event processing of an idle loop.
        SerialInput = std::make_unique<QSocketNotifier>(SerialPort->Handle, QSocketNotifier::Read);
        ServeEventsAndSend();
        // The window closed in that event processing has no port left.
        while (SerialPort) {
            std::string chunk = SerialPort->ReceivePacket(0);
            const auto now = Clock::now();
            if (!chunk.empty()) {
                ReceivedData += chunk;
                LastInput = now;
                // Under a stream, finished lines move on early so the bytes
                // held between refreshes stay bounded.
                if (ReceivedData.size() >= PendingBytesLimit)
                    ConsoleLines.AbsorbCompleteLines(ReceivedData);
            } else if (MeansDeviceGone(SerialPort->LastError())) {
                deviceGone = true;
                break;
            } else if (now - LastInput < EventSlice && now - LastEventProcessing < EventSlice) {
                // Mid-stream the next bytes are near: wait for them alone
                // until the slice ends; a fixed sleep would let a fast device
                // fill the kernel's small queue and stall.
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                    EventSlice - (now - LastEventProcessing));
                if (SerialPort->LineHungUp(static_cast<int32_t>(left.count()))) {
                    deviceGone = true;
                    break;
                }
            } else {
                if (SerialPort->LineHungUp(0)) {
                    deviceGone = true;
                    break;
                }
                // Idle: sleep until bytes, the user or a timer wake us.
                ServeEventsAndSend(QEventLoop::WaitForMoreEvents);
            }
            // A device that never pauses must not freeze the window.
            if (Clock::now() - LastEventProcessing >= EventSlice)
                ServeEventsAndSend();
            if (!SerialPort || ConnectionState != stConnected)
                break;
        }
    } catch (...) {
        SerialDisconnect();
    }
    SerialDisconnect();
    if (deviceGone)
        StatusReason->setText(QString::fromStdString(DeviceDisconnectedReason));
    UpdateStatusBar();
    UpdatePorts();
}

void TFormMain::ServeEventsAndSend(QEventLoop::ProcessEventsFlags flags) {
    ProcessPendingEvents(flags);
    if (SendRequested && SerialPort) {
        SerialPort->SendString(EditSerialSend->text().toStdString() + "\r\n");
        EditSerialSend->clear();
        SendRequested = false;
    }
}

void TFormMain::ProcessPendingEvents(QEventLoop::ProcessEventsFlags flags) {
    QCoreApplication::processEvents(flags);
    LastEventProcessing = Clock::now();
}

void TFormMain::SerialStartDisconnection() {
    ConnectionState = stDisconnecting;
    UpdateStatusBar();
}

void TFormMain::ButtonSerialSendClick() {
    SendRequested = true;
    EditSerialSend->setFocus();
}

bool TFormMain::EditSerialSendKeyPress(int key) {
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    SendRequested = true;
    return true;
}

void TFormMain::TimerRefreshReceivedDataTimer() {
    TimerRefreshReceivedData->stop();
    if (!ReceivedData.empty())
        ShowReceivedData();
    ProcessPendingEvents();
    // A disconnect served in that event processing leaves the timer off.
    if (ConnectionState != stDisconnected)
        TimerRefreshReceivedData->start();
}

void TFormMain::ShowReceivedData() {
    ConsoleLines.Append(ReceivedData);
    ReceivedData.clear();
    ShowConsoleChange(*MemoConsoleMain, ConsoleLines, ConsoleLines.TakeChange());
}

// Closing discards what the kernel has not sent yet, such as a line typed
// just before Disconnect on a slow line; give it a moment to go out.
void TFormMain::LetOutputDrain() {
    const auto deadline = Clock::now() + OutputDrainLimit;
    while (SerialPort->BytesUnsent() > 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void TFormMain::Pause(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
