#pragma once
// Runs a benchmark's steps in order while the window's receive loop runs
// inside the Connect click: each step waits for its condition, then acts,
// polled from a timer the loop's event processing serves. An idle step
// stops that timer, so the idle figure counts no wake-ups of ours.

#include <QTimer>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

class BenchSteps {
  public:
    using Condition = std::function<bool()>;
    using Action = std::function<void()>;

    BenchSteps& Then(std::string what, Condition ready, Action act);
    BenchSteps& Then(std::string what, Action act);
    // Acts, leaves the window alone for `seconds`, then acts again.
    BenchSteps& Idle(std::string what, double seconds, Action start, Action end);
    // Runs when a step never became ready, to end the connection.
    BenchSteps& OnStall(Action giveUp);

    // A step not ready within `limit` stalls the run.
    void Start(std::chrono::seconds limit);
    bool Finished() const { return Next == Steps.size(); }
    // The step that stalled, for the failure message.
    std::string Stuck() const { return Finished() ? "" : Steps[Next].What; }

  private:
    struct Step {
        std::string What;
        Condition Ready;
        Action Act;
        double IdleSeconds = 0;
        Action AfterIdle;
    };
    void Poll();

    std::vector<Step> Steps;
    size_t Next = 0;
    Action GiveUp;
    QTimer Timer;
    std::chrono::seconds Limit{0};
    std::chrono::steady_clock::time_point StepSince;
    bool Stalled = false;
};
