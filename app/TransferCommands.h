#pragma once
// The Program menu's file transfers: Send file..., Send file with and
// Receive files with (XMODEM, YMODEM, ZMODEM), and the progress bar with
// Cancel in the status bar while one runs.

#include "FileTransfer.h"
#include "ReceiveSession.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class QAction;
class QMenu;
class QProgressBar;
class QPushButton;
class QShortcut;
class QSocketNotifier;
class QStatusBar;
class QTimer;
class QWidget;
class TPortLink;

class TTransferCommands : public QObject {
    Q_OBJECT

  public:
    // The items go into `program` before `before`, the bar into `bar`.
    TTransferCommands(QMenu& program, QAction* before, QStatusBar& bar, QWidget* parent);
    ~TTransferCommands() override;

    QAction* MenuItemSendFile;
    QMenu* MenuItemSendFileWith;
    QMenu* MenuItemReceiveFilesWith;
    QWidget* TransferBar;
    QProgressBar* TransferProgress;
    QPushButton* TransferCancel;

    // The open link while connected, else none.
    std::function<TPortLink*()> OpenLink;
    std::function<void(const std::string&)> ShowReason;
    // Puts the end line into the console.
    std::function<void(const std::string&)> ShowEndLine;
    // How the user is asked; tests answer instead of a dialog. Empty when
    // cancelled.
    std::function<QString(const QString& title)> AskFileToSend;
    std::function<QString(const QString& title)> AskFileToWrite;
    std::function<QString(const QString& title)> AskFolder;
    TAskExisting AskExisting;

    // The receive loop hands every chunk here first; a running protocol
    // takes it away from the console.
    TReceiveSession::TDiversion Divert;
    // The connection ended under a running transfer.
    void ConnectionEnded(bool deviceGone);
    bool Running() const { return Transfer != nullptr; }

  private:
    void Start(TTransferProtocol protocol, TTransferDirection direction);
    void Step();
    void ShowProgress();
    void End();

    std::unique_ptr<TTransferLine> Line;
    std::unique_ptr<TFileTransfer> Transfer;
    QTimer* Stepper;
    std::unique_ptr<QSocketNotifier> ProgramOutput;
    QShortcut* EscapeKey;
};
