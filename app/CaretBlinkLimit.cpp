/*
 * A single-shot timer, started again by input seen through an application-wide event filter, turns
 * caret blinking off when it runs out; the next input puts back the flash time read at
 * construction. Stopped tells whether the setting is held at 0, so the destructor restores it only
 * then.
 */
#include "CaretBlinkLimit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>

TCaretBlinkLimit::TCaretBlinkLimit(std::chrono::milliseconds after, QObject* parent)
    : QObject(parent), FlashTime(QGuiApplication::styleHints()->cursorFlashTime()) {
    Quiet.setSingleShot(true);
    Quiet.setInterval(after);
    connect(&Quiet, &QTimer::timeout, this, &TCaretBlinkLimit::Stop);
    // The application object must exist before this one is made.
    QCoreApplication::instance()->installEventFilter(this);
    Quiet.start();
}

TCaretBlinkLimit::~TCaretBlinkLimit() {
    if (Stopped)
        QGuiApplication::styleHints()->setCursorFlashTime(FlashTime);
}

bool TCaretBlinkLimit::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::FocusIn:
    case QEvent::InputMethod:
        Resume();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void TCaretBlinkLimit::Resume() {
    if (Stopped) {
        Stopped = false;
        QGuiApplication::styleHints()->setCursorFlashTime(FlashTime);
    }
    // Starting a running timer begins its wait again: with 10000 ms, a key at 9000 moves the stop
    // to 19000.
    Quiet.start();
}

// A flash time of 0 shows the caret steadily: line edits follow the
// change at once.
void TCaretBlinkLimit::Stop() {
    Stopped = true;
    QGuiApplication::styleHints()->setCursorFlashTime(0);
}
