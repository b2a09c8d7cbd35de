#pragma once
// Interrupts one thread with a signal every ~100 us while it lives. The
// handler is installed without SA_RESTART, so each system call that thread
// sleeps in returns EINTR, as under a busy timer or a debugger.

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

class SignalStorm {
  public:
    explicit SignalStorm(pthread_t target = pthread_self()) {
        Delivered = 0;
        struct sigaction action {};
        action.sa_handler = [](int) { Delivered.fetch_add(1, std::memory_order_relaxed); };
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0; // no SA_RESTART
        sigaction(kSignal, &action, &Previous);
        Sender = std::thread([this, target] {
            while (!Stop.load()) {
                pthread_kill(target, kSignal);
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
    }
    ~SignalStorm() {
        Stop = true;
        Sender.join();
        // A signal sent before the join is handled before the target runs on.
        sigaction(kSignal, &Previous, nullptr);
    }
    SignalStorm(const SignalStorm&) = delete;
    SignalStorm& operator=(const SignalStorm&) = delete;

    // Signals handled so far: a storm that never hit proves nothing.
    static int Count() { return Delivered.load(); }

  private:
    static constexpr int kSignal = SIGUSR1;
    static inline std::atomic<int> Delivered{0};
    struct sigaction Previous {};
    std::atomic<bool> Stop{false};
    std::thread Sender;
};
