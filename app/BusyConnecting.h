#pragma once
// While a connect opens and settles: say so with a busy cursor and a reason
// painted at once, before the open (which may reset the board) runs.

#include <QApplication>
#include <QLabel>

class TBusyConnecting {
  public:
    explicit TBusyConnecting(QLabel& reason) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        reason.setText("Connecting...");
        reason.repaint();
    }
    ~TBusyConnecting() { QApplication::restoreOverrideCursor(); }
    TBusyConnecting(const TBusyConnecting&) = delete;
    TBusyConnecting& operator=(const TBusyConnecting&) = delete;
};
