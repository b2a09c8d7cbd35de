#pragma once
// Drives the window while its receive loop runs inside the Connect click:
// steps wait for a condition, then act, all from a timer the loop's event
// processing serves.

#include <QTimer>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

class Scenario {
  public:
    using Condition = std::function<bool()>;
    using Action = std::function<void()>;

    Scenario& Then(std::string what, Condition ready, Action act) {
        Steps.push_back({std::move(what), std::move(ready), std::move(act)});
        return *this;
    }
    Scenario& Then(std::string what, Action act) {
        return Then(
            std::move(what), [] { return true; }, std::move(act));
    }
    // Runs when a step never became ready, to end the connection.
    Scenario& OnTimeout(Action giveUp) {
        GiveUp = std::move(giveUp);
        return *this;
    }

    void Start(std::chrono::milliseconds limit = std::chrono::seconds(20));
    bool Finished() const { return Next == Steps.size(); }
    // The step that never became ready, for the failure message.
    std::string Stuck() const { return Finished() ? "" : Steps[Next].What; }

  private:
    struct Step {
        std::string What;
        Condition Ready;
        Action Act;
    };
    void Poll();

    std::vector<Step> Steps;
    size_t Next = 0;
    Action GiveUp;
    QTimer Timer;
    std::chrono::steady_clock::time_point Deadline;
    bool Busy = false;
};
