#pragma once
// The input lines CTS, DSR, DCD and RI as small indicators while connected,
// hidden where the device has no modem lines.

#include <QWidget>

#include <array>

class QLabel;
class QTimer;
class TPortLink;

class TModemLinesView : public QWidget {
    Q_OBJECT

  public:
    explicit TModemLinesView(QWidget* parent = nullptr);
    // The open port, or none. Checked every 100 ms: drivers report line
    // changes only to a blocking wait, which the window's thread cannot do.
    void Follow(TPortLink* port);
    std::array<QLabel*, 4> Indicators;

  private:
    void Update();

    TPortLink* Port = nullptr;
    QTimer* Timer;
    uint32_t Shown = ~0u;
};
