#pragma once
// Waits on a descriptor that end only when it is ready, their time is up or
// poll fails for real: a signal that cuts a poll short starts it again with
// the time that remains.

#include <poll.h>

#include <chrono>
#include <cstdint>

// The end of a wait on the monotonic clock, so setting the wall clock
// neither stretches nor cuts it.
class TDeadline {
  public:
    // Any negative timeout: no end.
    explicit TDeadline(int32_t TimeoutMs);
    // For poll(): -1 without an end, 0 once passed, else whole ms rounded up
    // so a wait never ends before its time.
    int RemainingMs() const;
    bool Passed() const;

  private:
    bool m_Unlimited;
    std::chrono::steady_clock::time_point m_End;
};

// poll() on one descriptor, retried after EINTR until the deadline. Returns
// poll's result (>0 ready, 0 time up, -1 failed with errno); Revents holds
// what was reported, 0 unless ready.
int PollUntil(int Fd, short Events, const TDeadline& Deadline, short& Revents);
