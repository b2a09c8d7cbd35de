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
    TConsoleCommands(QMenuBar& bar, QMenu& program, QAction* exitItem, QAction* beforeMenu,
                     QPlainTextEdit& pane, TConsolePane& console, QWidget* parent);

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
    TReceiveLog Log;
    // At every refresh: writes what the log gathered; a failure stops it
    // and says why.
    void FlushLog();

    // How the user is asked; tests answer instead of a dialog. The file
    // name is empty when cancelled; the question answers Cancel, Append or
    // Replace.
    enum class TExisting { Cancel, Append, Replace };
    std::function<QString(const QString& title)> AskFileName;
    std::function<TExisting(const QString& path)> AskAppendOrReplace;
    std::function<void(const std::string&)> ShowReason;
    // Clears a reason this said if the status bar still says it.
    std::function<void(const std::string&)> EndReason;
    // Empties the console line list and what waits to be shown.
    std::function<void()> ClearReceived;
    // Gives the console line list its limits and shows what they cut.
    std::function<void(const TConsoleLines::TLimits&)> SetScrollback;

    void Find(bool backwards);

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
