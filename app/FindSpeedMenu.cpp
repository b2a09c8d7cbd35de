#include "FindSpeedMenu.h"

#include "BlockSerial.h"
#include "LineErrorCounts.h"
#include "LineMenu.h"
#include "SpeedSearch.h"
#include "SpeedTrials.h"
#include "Unit1.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QShortcut>
#include <QTimer>

namespace {

// Often enough that the settle and the early verdicts keep their time.
constexpr int StepMs = 20;
// Bytes beyond what any verdict needs are not kept between two steps.
constexpr size_t ReceivedKept = 64 * 1024;

// The open line through the window's own path for speed changes, so the
// speed list and the status line follow every trial.
class TWindowSearchLine : public TSpeedSearchLine {
  public:
    explicit TWindowSearchLine(TFormMain& window) : Window(window) {}

    int32_t ApplySpeed(int32_t speed) override {
        if (!SerialPort || !Window.ApplySpeed(speed))
            return 0;
        // The speed the driver reports, not the one asked for: some round
        // it, some keep the old one without a word.
        SerialPort->ReadSettings();
        return SerialPort->LastError() == 0
                   ? static_cast<int32_t>(SerialPort->LineSettings().BaudRate)
                   : 0;
    }
    void Send(const std::string& bytes) override {
        if (!SerialPort)
            return;
        // A few bytes fit at once; a line held by flow control does not
        // get to stall the window.
        SerialPort->SendTimeout = 0;
        SerialPort->SendBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    std::optional<uint64_t> CountedErrors() override {
        if (!SerialPort)
            return std::nullopt;
        const auto counts = ReadLineErrorCounts(SerialPort->Handle);
        if (!counts)
            return std::nullopt;
        return uint64_t{counts->Frame} + counts->Parity;
    }

  private:
    TFormMain& Window;
};

} // namespace

TFindSpeedMenu::TFindSpeedMenu(TFormMain& window, QMenu& lineMenu)
    : QObject(&window), Window(window) {
    const QList<QAction*> items = lineMenu.actions();
    const qsizetype settings = items.indexOf(window.LineMenu->MenuItemLineSettings);
    QAction* before = settings >= 0 && settings + 1 < items.size() ? items[settings + 1] : nullptr;
    MenuItemFindSpeed = new QAction("&Find speed", &lineMenu);
    MenuItemFindSpeedNudging = new QAction("Find speed, &nudging", &lineMenu);
    lineMenu.insertActions(before, {MenuItemFindSpeed, MenuItemFindSpeedNudging});

    Timer = new QTimer(this);
    Timer->setInterval(StepMs);
    EscapeKey = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
    EscapeKey->setEnabled(false);

    connect(MenuItemFindSpeed, &QAction::triggered, this,
            [this] { Searching() ? Stop() : Start(false); });
    connect(MenuItemFindSpeedNudging, &QAction::triggered, this,
            [this] { Searching() ? Stop() : Start(true); });
    connect(EscapeKey, &QShortcut::activated, this, [this] { Stop(); });
    connect(Timer, &QTimer::timeout, this, [this] { Step(); });
    // The user's own choice of speed ends the search and stands; the Line
    // settings dialog opens on the speed the line had.
    connect(window.ComboBoxSerialSpeed, &QComboBox::activated, this, [this] {
        if (Searching())
            Finish("");
    });
    connect(window.LineMenu->MenuItemLineSettings, &QAction::triggered, this, [this] { Stop(); });
    Follow(nullptr);
}

void TFindSpeedMenu::Follow(TBlockSerial* port) {
    if (port != Port && Searching()) {
        // The line is gone: nothing to restore on it.
        ParityCheckWas.reset();
        Search.reset();
        Finish("");
    }
    Port = port;
    ShowItems();
}

void TFindSpeedMenu::ShowItems() {
    MenuItemFindSpeed->setText(Searching() && !Nudging ? "Stop &finding speed" : "&Find speed");
    MenuItemFindSpeedNudging->setText(Searching() && Nudging ? "Stop &finding speed"
                                                             : "Find speed, &nudging");
    MenuItemFindSpeed->setEnabled(Port != nullptr && (!Searching() || !Nudging));
    MenuItemFindSpeedNudging->setEnabled(Port != nullptr && (!Searching() || Nudging));
    EscapeKey->setEnabled(Searching());
}

void TFindSpeedMenu::Start(bool nudge) {
    if (!Port || !SerialPort || ConnectionState != stConnected || Searching())
        return;
    Nudging = nudge;
    // cp210x counts framing errors only with input parity checking on.
    if (CountsErrorsOnlyWhenChecking(PortName, Window.SysfsRoot))
        ParityCheckWas = SetInputParityCheck(SerialPort->Handle, true);
    Received.clear();
    Tap = Window.ReceiveTaps.Add([this](std::string_view bytes) {
        if (Received.size() < ReceivedKept)
            Received.append(bytes.substr(0, ReceivedKept - Received.size()));
    });
    Line = std::make_unique<TWindowSearchLine>(Window);
    TSpeedSearchPlan plan;
    plan.AcmDevice = IsAcmDevice(PortName);
    plan.Trials = TrialSpeeds(plan.AcmDevice);
    plan.OldSpeed = PortSpeed;
    plan.Listen = Listen;
    plan.Nudge = nudge ? LineToSend("", Window.LineMenu->Ending()) : "";
    if (nudge && plan.Nudge.empty())
        plan.Nudge = "\r\n"; // "None" chosen: a nudge needs some line ending
    Search = std::make_unique<TSpeedSearch>(*Line, std::move(plan), TSpeedSearch::Clock::now());
    Timer->start();
    ShowItems();
    Step();
}

void TFindSpeedMenu::Step() {
    // A disconnect under way ends the search through Follow.
    if (!Search || ConnectionState != stConnected)
        return;
    const auto now = TSpeedSearch::Clock::now();
    if (!Received.empty()) {
        Search->Feed(Received, now);
        Received.clear();
    }
    Search->Tick(now);
    if (Search->Running())
        Window.StatusReason->setText(QString::fromStdString(Search->Reason()));
    else
        Finish(Search->Reason());
}

void TFindSpeedMenu::Stop() {
    if (!Search)
        return;
    Search->Stop();
    Finish(Search->Reason());
}

void TFindSpeedMenu::Finish(const std::string& reason) {
    Timer->stop();
    if (Tap != 0)
        Window.ReceiveTaps.Remove(Tap);
    Tap = 0;
    Received.clear();
    if (ParityCheckWas && SerialPort)
        SetInputParityCheck(SerialPort->Handle, *ParityCheckWas);
    ParityCheckWas.reset();
    Search.reset();
    Line.reset();
    Window.StatusReason->setText(QString::fromStdString(reason));
    ShowItems();
}
