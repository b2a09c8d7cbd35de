/*
 * Shows four input lines of the followed port as coloured labels. Follow reads once at once and
 * lets the timer repeat it; a failed read hides the view and ends the polling until the next
 * Follow.
 */
#include "ModemLinesView.h"

#include "BlockSerial.h"
#include "PortLink.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

namespace {
struct Line {
    const char* Name;
    uint32_t Bit;
};
// In the order of Indicators and as long: the loops use one index for both.
constexpr Line Lines[] = {
    {"CTS", ModemCTS}, {"DSR", ModemDSR}, {"DCD", ModemCarrier}, {"RI", ModemRing}};
} // namespace

TModemLinesView::TModemLinesView(QWidget* parent) : QWidget(parent), Timer(new QTimer(this)) {
    setObjectName("ModemLines");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    for (size_t i = 0; i < Indicators.size(); ++i) {
        Indicators[i] = new QLabel(Lines[i].Name, this);
        Indicators[i]->setObjectName(Lines[i].Name);
        layout->addWidget(Indicators[i]);
    }
    Timer->setInterval(100);
    connect(Timer, &QTimer::timeout, this, [this] { Update(); });
    hide();
}

void TModemLinesView::Follow(TPortLink* port) {
    Port = port;
    // All bits set stands for nothing drawn yet, so a new port's first reading is drawn even if it
    // equals the last port's.
    Shown = ~0u;
    Timer->stop();
    hide();
    if (!Port)
        return;
    Update();
    if (isVisible())
        Timer->start();
}

void TModemLinesView::Update() {
    uint32_t lines = 0;
    if (!Port || !Port->ModemLines(lines)) {
        Timer->stop();
        hide();
        return;
    }
    show();
    // Restyling is skipped on the ticks where nothing changed.
    if (lines == Shown)
        return;
    Shown = lines;
    for (size_t i = 0; i < Indicators.size(); ++i) {
        const bool on = (lines & Lines[i].Bit) != 0;
        // Named by its text; the state is in the description too, not only
        // in the colour.
        Indicators[i]->setStyleSheet(on ? "color: #00a000; font-weight: bold;" : "color: gray;");
        Indicators[i]->setAccessibleDescription(on ? "on" : "off");
    }
}
