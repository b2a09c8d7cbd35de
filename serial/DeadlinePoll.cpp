/*
 * Turns a timeout into a fixed end point once, then works out the remainder before each poll, so
 * repeated signals cannot add up to a longer wait.
 */
#include "DeadlinePoll.h"

#include <cerrno>
#include <climits>

using SteadyClock = std::chrono::steady_clock;

TDeadline::TDeadline(int32_t TimeoutMs)
    : m_Unlimited(TimeoutMs < 0),
      m_End(SteadyClock::now() + std::chrono::milliseconds(TimeoutMs < 0 ? 0 : TimeoutMs)) {}

int TDeadline::RemainingMs() const {
    if (m_Unlimited)
        return -1;
    // With 0.4 ms left this gives 1; rounding down would give 0 and make poll return too early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_End - SteadyClock::now());
    if (left.count() <= 0)
        return 0;
    return left.count() > INT_MAX ? INT_MAX : static_cast<int>(left.count());
}

bool TDeadline::Passed() const {
    return !m_Unlimited && SteadyClock::now() >= m_End;
}

int PollUntil(int Fd, short Events, const TDeadline& Deadline, short& Revents) {
    for (;;) {
        pollfd p{Fd, Events, 0};
        const int result = poll(&p, 1, Deadline.RemainingMs());
        if (result == -1 && errno == EINTR)
            continue;
        Revents = result > 0 ? p.revents : 0;
        return result;
    }
}
