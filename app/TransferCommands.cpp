/*
 * Runs one file transfer at a time over the open link, from the menu choice to the end line. Start
 * asks for a path, builds the transfer on a line made from the link and starts the timer; Step
 * then drives it until it stops running, and End takes everything down. Received bytes reach a
 * protocol through Divert, before the console gets them. A non-null Transfer is the shared mark
 * that one is under way: Start sets it and End clears it.
 */
#include "TransferCommands.h"

#include "ConnectProblem.h"

#include <QAction>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QTimer>

namespace {
// Steps between the line's reads: short, as the line's own queue is small.
constexpr int StepMs = 5;
// Fills both submenus in this order. Raw is left out: it has its own Send file item and no receive
// item.
constexpr TTransferProtocol Protocols[] = {TTransferProtocol::Xmodem, TTransferProtocol::Ymodem,
                                           TTransferProtocol::Zmodem};
} // namespace

TTransferCommands::TTransferCommands(QMenu& program, QAction* before, QStatusBar& bar,
                                     QWidget* parent)
    : QObject(parent) {
    MenuItemSendFile = new QAction("Send &file...", &program);
    program.insertAction(before, MenuItemSendFile);
    MenuItemSendFileWith = new QMenu("Send file &with", &program);
    MenuItemSendFileWith->setObjectName("MenuItemSendFileWith");
    program.insertMenu(before, MenuItemSendFileWith);
    MenuItemReceiveFilesWith = new QMenu("&Receive files with", &program);
    MenuItemReceiveFilesWith->setObjectName("MenuItemReceiveFilesWith");
    program.insertMenu(before, MenuItemReceiveFilesWith);
    // Everything above was inserted before the same action, so the items stand in the order of the
    // calls, with the separator last.
    program.insertSeparator(before);
    for (const TTransferProtocol protocol : Protocols) {
        const QString caption = "&" + QString::fromStdString(ProtocolName(protocol)) + "...";
        connect(MenuItemSendFileWith->addAction(caption), &QAction::triggered, this,
                [this, protocol] { Start(protocol, TTransferDirection::Send); });
        connect(MenuItemReceiveFilesWith->addAction(caption), &QAction::triggered, this,
                [this, protocol] { Start(protocol, TTransferDirection::Receive); });
    }
    connect(MenuItemSendFile, &QAction::triggered, this,
            [this] { Start(TTransferProtocol::Raw, TTransferDirection::Send); });

    TransferBar = new QWidget(parent);
    TransferBar->setObjectName("TransferBar");
    TransferProgress = new QProgressBar(TransferBar);
    TransferProgress->setObjectName("TransferProgress");
    TransferProgress->setMinimumWidth(320);
    TransferCancel = new QPushButton("Cancel", TransferBar);
    TransferCancel->setObjectName("TransferCancel");
    auto* layout = new QHBoxLayout(TransferBar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(TransferProgress);
    layout->addWidget(TransferCancel);
    bar.addPermanentWidget(TransferBar);
    TransferBar->hide();
    // Cancel does not tear anything down here: the next Step that finds the transfer no longer
    // running calls End.
    connect(TransferCancel, &QPushButton::clicked, this, [this] {
        if (Transfer)
            Transfer->Cancel();
    });
    EscapeKey = new QShortcut(QKeySequence(Qt::Key_Escape), parent);
    // Enabled only while a transfer runs, so that Escape stays free for the rest of the window at
    // other times.
    EscapeKey->setEnabled(false);
    connect(EscapeKey, &QShortcut::activated, this, [this] {
        if (Transfer)
            Transfer->Cancel();
    });
    Stepper = new QTimer(this);
    Stepper->setTimerType(Qt::PreciseTimer);
    Stepper->setInterval(StepMs);
    connect(Stepper, &QTimer::timeout, this, [this] { Step(); });

    Divert = [this](std::string_view bytes) {
        // False leaves the chunk to the caller, true means the transfer has taken it.
        if (!Transfer || !Transfer->TakesLineInput())
            return false;
        // Steps the transfer itself, not this class's Step, so a transfer that finishes on these
        // bytes is not destroyed inside the receive loop. The next timer tick notices the end.
        Transfer->FromLine(bytes);
        // The answer goes to the program at once, not at the next step.
        Transfer->Step();
        return true;
    };
    AskFileToSend = [parent](const QString& title) {
        return QFileDialog::getOpenFileName(parent, title);
    };
    // The dialog asks before an existing file is replaced.
    AskFileToWrite = [parent](const QString& title) {
        return QFileDialog::getSaveFileName(parent, title);
    };
    AskFolder = [parent](const QString& title) {
        return QFileDialog::getExistingDirectory(parent, title);
    };
    AskExisting = [parent](const std::string& path) {
        QMessageBox box(QMessageBox::Question, "Receive files",
                        "The file " + QString::fromStdString(path) +
                            " exists. Replace it, or keep both?",
                        QMessageBox::NoButton, parent);
        QPushButton* keep = box.addButton("&Keep both", QMessageBox::AcceptRole);
        QPushButton* replace = box.addButton("&Replace", QMessageBox::DestructiveRole);
        QPushButton* skip = box.addButton("&Skip", QMessageBox::RejectRole);
        box.setDefaultButton(keep);
        box.exec();
        // Skip is the box's single reject button, so Escape or closing the box counts as Skip.
        // Whatever is left falls through to keeping both, which overwrites nothing.
        if (box.clickedButton() == replace)
            return TExistingFile::Replace;
        if (box.clickedButton() == skip)
            return TExistingFile::Skip;
        return TExistingFile::KeepBoth;
    };
}

// Defined here because the header only declares QSocketNotifier, and unique_ptr needs the full
// type to delete it. Members go in reverse order of declaration: the notifier, then the transfer,
// then the line it refers to.
TTransferCommands::~TTransferCommands() = default;

void TTransferCommands::Start(TTransferProtocol protocol, TTransferDirection direction) {
    if (Transfer)
        return;
    TPortLink* const link = OpenLink ? OpenLink() : nullptr;
    if (!link) {
        if (ShowReason)
            ShowReason(NotConnectedReason);
        return;
    }
    const QString name = QString::fromStdString(ProtocolName(protocol));
    QString path;
    // XMODEM carries no file name, so receiving with it needs a file to write; the other protocols
    // name their files and need only a folder.
    if (direction == TTransferDirection::Send)
        path = AskFileToSend(name.isEmpty() ? "Send file" : "Send file with " + name);
    else if (protocol == TTransferProtocol::Xmodem)
        path = AskFileToWrite("Receive a file with XMODEM");
    else
        path = AskFolder("Receive files with " + name + " into");
    if (path.isEmpty())
        return;
    Line = std::make_unique<TLinkTransferLine>(*link);
    Transfer = std::make_unique<TFileTransfer>(
        TTransferRequest{protocol, direction, path.toStdString()}, *Line);
    // Handed over before Start, so the question can be answered from the transfer's first step on.
    Transfer->AskExisting = AskExisting;
    if (!Transfer->Start()) {
        if (ShowReason)
            ShowReason(Transfer->Reason());
        // End also clears a transfer that never started; stopping the idle timer and hiding the
        // hidden bar change nothing.
        End();
        return;
    }
    // A negative descriptor means there is no program output to watch. Otherwise its output
    // triggers a step as soon as it arrives, besides the timer's regular ones.
    if (Transfer->ProgramDescriptor() >= 0) {
        ProgramOutput =
            std::make_unique<QSocketNotifier>(Transfer->ProgramDescriptor(), QSocketNotifier::Read);
        connect(ProgramOutput.get(), &QSocketNotifier::activated, this, [this] { Step(); });
    }
    TransferProgress->setValue(0);
    TransferBar->show();
    EscapeKey->setEnabled(true);
    Stepper->start();
    ShowProgress();
}

void TTransferCommands::Step() {
    if (!Transfer)
        return;
    Transfer->Step();
    if (Transfer->Running())
        ShowProgress();
    else
        End();
}

void TTransferCommands::ShowProgress() {
    const TTransferProgress progress = Transfer->Progress();
    const auto percent = ProgressPercent(progress);
    // Without a size the bar shows it is busy, the text what came so far.
    TransferProgress->setRange(0, percent ? 100 : 0);
    // Tests whether a percentage is known, not its value: a known 0 gives the range 0 to 100 at 0,
    // while an unknown one gives 0 to 0, Qt's busy bar.
    if (percent)
        TransferProgress->setValue(*percent);
    TransferProgress->setFormat(QString::fromStdString(ProgressText(progress)));
    TransferProgress->setTextVisible(true);
}

void TTransferCommands::ConnectionEnded(bool deviceGone) {
    if (!Transfer)
        return;
    // The reason goes in before End asks the transfer for its end line.
    Transfer->Abandon(deviceGone ? DeviceDisconnectedReason : "the connection was closed");
    End();
}

void TTransferCommands::End() {
    Stepper->stop();
    // Before its descriptor closes with the transfer.
    if (ProgramOutput) {
        ProgramOutput->setEnabled(false);
        // End can run inside this notifier's own activated signal, by way of Step, so deleting it
        // directly would destroy the sender in mid-call.
        ProgramOutput.release()->deleteLater();
    }
    EscapeKey->setEnabled(false);
    TransferBar->hide();
    if (Transfer && ShowEndLine)
        ShowEndLine(Transfer->EndLine());
    // The end line has been read by now. The transfer goes before the line, as it was built on a
    // reference to it.
    Transfer.reset();
    Line.reset();
}
