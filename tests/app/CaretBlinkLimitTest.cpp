// A focused line edit left alone stops repainting its caret, and starts
// again on the next key.

#include "CaretBlinkLimit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QStyleHints>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

class PaintCounter : public QObject {
  public:
    int Paints = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only counts: the event is passed on, so the edit still paints.
        if (event->type() == QEvent::Paint)
            ++Paints;
        return QObject::eventFilter(watched, event);
    }
};

TEST(CaretBlinkLimit, AnIdleLineEditStopsRepaintingUntilAKey) {
    QStyleHints& hints = *QGuiApplication::styleHints();
    const int desktopFlash = hints.cursorFlashTime();
    // The flash time belongs to the whole application, so the desktop's value is kept above and
    // put back at the end.
    hints.setCursorFlashTime(1000); // a blink every 500 ms
    {
        QLineEdit edit;
        edit.show();
        edit.activateWindow();
        edit.setFocus();
        QElapsedTimer focus;
        focus.start();
        // Focus arrives through the event loop, so events are pumped for up to two seconds.
        while (!edit.hasFocus() && focus.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_TRUE(edit.hasFocus());
        PaintCounter counter;
        edit.installEventFilter(&counter);
        const auto paintsOver = [&counter](std::chrono::milliseconds span) {
            // Each call counts from zero, so paints of an earlier span don't leak into the next.
            counter.Paints = 0;
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < span.count())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
            return counter.Paints;
        };

        TCaretBlinkLimit limit(1500ms);
        // Runs 200 ms past the limit; the blinks before it are not counted.
        paintsOver(1700ms);
        // A caret still blinking every 500 ms would repaint about three times in this span.
        EXPECT_EQ(paintsOver(1500ms), 0) << "the caret still blinks";
        EXPECT_EQ(hints.cursorFlashTime(), 0);

        QTest::keyClick(&edit, Qt::Key_A);
        paintsOver(100ms); // the typed letter's own repaint
        // With the 100 ms above, this ends about 1300 ms after the key: room for two blinks, yet
        // short of the 1500 ms limit, so the flash time is still 1000 below.
        EXPECT_GT(paintsOver(1200ms), 0) << "the caret did not blink again after a key";
        EXPECT_EQ(hints.cursorFlashTime(), 1000);
    }
    hints.setCursorFlashTime(desktopFlash);
}

} // namespace
