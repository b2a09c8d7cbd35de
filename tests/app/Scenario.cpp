#include "Scenario.h"

void Scenario::Start(std::chrono::milliseconds limit) {
    Deadline = std::chrono::steady_clock::now() + limit;
    QObject::connect(&Timer, &QTimer::timeout, [this] { Poll(); });
    Timer.start(5);
}

void Scenario::Poll() {
    // An action may process events (a modal box); do not run steps inside it.
    if (Busy)
        return;
    Busy = true;
    while (Next < Steps.size() && Steps[Next].Ready()) {
        Step& step = Steps[Next++];
        step.Act();
    }
    if (Next == Steps.size()) {
        Timer.stop();
    } else if (std::chrono::steady_clock::now() > Deadline) {
        Timer.stop();
        if (GiveUp)
            GiveUp();
    }
    Busy = false;
}
