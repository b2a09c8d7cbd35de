#pragma once
// What the user does with the console beyond watching it: the Edit and
// View menus, the find bar, saving the console, and the log of everything
// received.

#include "ConsolePane.h"
#include "ReceiveLog.h"

#include <QObject>

#include <functional>
#include <string>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QWidget;

class TConsoleCommands : public QObject {
    Q_OBJECT

  public:
    // Program items go before `exitItem`; Edit and View go into `bar`
    // before `beforeMenu`.
    // `log` is the connection's: this only starts, stops and flushes it.
    TConsoleCommands(QMenuBar& bar, QMenu& program, QAction* exitItem, QAction* beforeMenu,
                     QPlainTextEdit& pane, TConsolePane& console, TReceiveLog& log,
                     QWidget* parent);

    QAction* MenuItemStartLog;
    QAction* MenuItemStopLog;
    QAction* MenuItemSaveConsole;
    QMenu* MenuItemEdit;
    QAction* MenuItemCopy;
    QAction* MenuItemSelectAll;
    QAction* MenuItemFind;
    QAction* MenuItemClearConsole;
    QMenu* MenuItemView;
    QAction* MenuItemHex;
    QAction* MenuItemTimestamps;
    QAction* MenuItemAnsiColours;
    QAction* MenuItemFollow;
    QAction* MenuItemLongScrollback;

    // The find bar, for the window to place under the console.
    QWidget* FindBar;
    QLineEdit* FindText;
    QPushButton* FindNext;
    QPushButton* FindPrevious;
    QLabel* FindResult;
    // Shown in the status bar while a log runs.
    QLabel* LogState;

    // Every received byte goes here while a log runs.
    TReceiveLog& Log;
    // At every refresh: writes what the log gathered; a failure stops it
    // and says why.
    void FlushLog();

    // How the user is asked; tests answer instead of a dialog. The file
    // name is empty when cancelled; the question answers Cancel, Append or
    // Replace.
    enum class TExisting { Cancel, Append, Replace };
    std::function<QString(const QString& title)> AskFileName;
    std::function<TExisting(const QString& path)> AskAppendOrReplace;

    void Find(bool backwards);

  signals:
    void ReasonToShow(const std::string& reason);
    // Clear console was chosen: the line list and what waits to be shown go.
    void ConsoleCleared();
    // A reason this said no longer holds: cleared if the status bar still says it.
    void ReasonEnded(const std::string& reason);
    // Long scrollback switched: the line list takes these limits.
    void ScrollbackChosen(const TConsoleLines::TLimits& limits);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void StartLog();
    void StopLog();
    void SaveConsole();
    void ApplyViewOptions();
    void ShowLogState();

    QPlainTextEdit& Pane;
    QWidget* PaneViewport;
    TConsolePane& Console;
    bool LogShown = false; // the status bar says a log runs
};
