// Whether a window's page that stopped (its web process crashed or was
// killed) is loaded again. A page that keeps stopping would otherwise be
// reloaded in a loop: after LIMIT stops within WINDOW the guard gives up for
// good, and the window says so instead.
#pragma once

#include <chrono>
#include <deque>

namespace penrook::platform {

class CrashGuard {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int LIMIT = 3;
    static constexpr std::chrono::seconds WINDOW{30};

    enum class Verdict { reload, give_up };

    // Counts a stop at `now` (never earlier than the last one).
    Verdict page_stopped(Clock::time_point now);

private:
    std::deque<Clock::time_point> m_recent;  // stops within WINDOW of the last, oldest first
    bool m_given_up = false;
};

}  // namespace penrook::platform
