#pragma once
// Line > Find speed and Find speed, nudging: a speed search on the open
// line, driven from a timer, fed from the window's receive taps; Escape or
// the same item ("Stop finding speed") stops it and puts the old speed back.

#include "SpeedSearch.h"

#include <QObject>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QMenu;
class QShortcut;
class QTimer;
class TBlockSerial;
class TFormMain;

class TFindSpeedMenu : public QObject {
    Q_OBJECT

  public:
    // Goes into the Line menu after its settings item.
    TFindSpeedMenu(TFormMain& window, QMenu& lineMenu);

    QAction* MenuItemFindSpeed;
    QAction* MenuItemFindSpeedNudging;

    // The open port, or none: a search ends with the connection, silently.
    void Follow(TBlockSerial* port);
    bool Searching() const { return Search != nullptr; }

    // Internal parameter: the program always listens this long at most;
    // tests shorten it.
    std::chrono::milliseconds Listen = TSpeedSearchPlan().Listen;

  private:
    void Start(bool nudge);
    void Step();
    // Ends a running search with the line back at the old speed.
    void Stop();
    // Ends it where the line is; `reason` goes to the status.
    void Finish(const std::string& reason);
    void ShowItems();

    TFormMain& Window;
    TBlockSerial* Port = nullptr;
    std::unique_ptr<TSpeedSearchLine> Line;
    std::unique_ptr<TSpeedSearch> Search;
    bool Nudging = false;
    QTimer* Timer;
    QShortcut* EscapeKey;
    int Tap = 0;                        // our receive tap while searching, 0 for none
    std::string Received;               // read since the last step
    std::optional<bool> ParityCheckWas; // where the search turned input checking on
};
