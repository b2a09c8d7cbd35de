#pragma once
// While a connect settles the window does not serve events: say so before
// that, with a busy cursor and a reason painted at once.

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
