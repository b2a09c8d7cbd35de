#pragma once
// Carets stop blinking after a while without input, as desktop toolkits
// do, so a window left alone repaints nothing; any key, click or focus
// change starts them again.

#include <QObject>
#include <QTimer>

#include <chrono>

class TCaretBlinkLimit : public QObject {
  public:
    static constexpr std::chrono::milliseconds Usual{10000};

    explicit TCaretBlinkLimit(std::chrono::milliseconds after, QObject* parent = nullptr);
    ~TCaretBlinkLimit() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Resume();
    void Stop();

    QTimer Quiet;
    int FlashTime; // the desktop's, given back on input
    bool Stopped = false;
};
