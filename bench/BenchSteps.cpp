/*
 * Runs queued steps one at a time from a 5 ms timer. Each tick of Poll tests the current step's
 * condition; once it holds, the action runs and Next moves on. The timer rests during an action
 * and starts again only while steps remain.
 */
#include "BenchSteps.h"

#include <cstdio>

BenchSteps& BenchSteps::Then(std::string what, Condition ready, Action act) {
    Steps.push_back({std::move(what), std::move(ready), std::move(act), 0, {}});
    return *this;
}

BenchSteps& BenchSteps::Then(std::string what, Action act) {
    return Then(
        std::move(what), [] { return true; }, std::move(act));
}

BenchSteps& BenchSteps::Idle(std::string what, double seconds, Action start, Action end) {
    Steps.push_back(
        {std::move(what), [] { return true; }, std::move(start), seconds, std::move(end)});
    return *this;
}

BenchSteps& BenchSteps::OnStall(Action giveUp) {
    GiveUp = std::move(giveUp);
    return *this;
}

void BenchSteps::Start(std::chrono::seconds limit) {
    Limit = limit;
    StepSince = std::chrono::steady_clock::now();
    QObject::connect(&Timer, &QTimer::timeout, [this] { Poll(); });
    Timer.start(5);
}

void BenchSteps::Poll() {
    // An action may serve events, and with them this timer, again.
    if (Stalled || Finished() || !Timer.isActive())
        return;
    Step& step = Steps[Next];
    if (!step.Ready()) {
        // StepSince is reset on each advance, so every step gets the whole limit. Next stays put
        // on a stall, which lets Stuck name the step.
        if (std::chrono::steady_clock::now() - StepSince > Limit) {
            std::fprintf(stderr, "stalled at: %s\n", step.What.c_str());
            Stalled = true;
            Timer.stop();
            if (GiveUp)
                GiveUp();
        }
        return;
    }
    const auto advance = [this] {
        ++Next;
        StepSince = std::chrono::steady_clock::now();
        if (!Finished())
            Timer.start(5);
    };
    // With the timer running, events served inside the action would run the same step again.
    Timer.stop();
    step.Act();
    if (step.AfterIdle) {
        // Next still points at the idle step here.
        QTimer::singleShot(static_cast<int>(step.IdleSeconds * 1000), &Timer, [this, advance] {
            Steps[Next].AfterIdle();
            advance();
        });
        return;
    }
    advance();
}
