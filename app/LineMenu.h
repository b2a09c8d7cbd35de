#pragma once
// The Line menu: line settings, the DTR and RTS outputs, a break, what Enter
// appends or whether it holds hex, and whether an unplugged adapter is waited for.

#include "LineEnding.h"

#include <QObject>

#include <functional>
#include <map>
#include <string>

class QAction;
class QMenu;
class QMenuBar;
class TPortLink;

class TLineMenu : public QObject {
    Q_OBJECT

  public:
    // Goes into `bar` before `before`.
    TLineMenu(QMenuBar& bar, QAction* before, QObject* parent);

    QMenu* Menu;
    QAction* MenuItemLineSettings;
    QAction* MenuItemDtr;
    QAction* MenuItemRts;
    QAction* MenuItemSendBreak;
    QMenu* MenuItemLineEnding;
    std::map<TLineEnding, QAction*> MenuItemEndings;
    QAction* MenuItemSendHex;
    QAction* MenuItemReconnect;

    TLineEnding Ending() const;
    // The send line holds bytes in hex, sent without a line ending.
    bool SendHex() const;
    bool ReconnectAutomatically() const;

    // The open port, or none; the outputs start raised, as the open leaves them.
    void Follow(TPortLink* port);

  signals:
    // Why an output could not be set.
    void ReasonToShow(const std::string& reason);
    // Send break was chosen; the connection times it.
    void BreakRequested();

  private:
    void SetOutput(QAction* item, uint32_t line);

    TPortLink* Port = nullptr;
    bool OutputsRefusedSaid = false;
};
