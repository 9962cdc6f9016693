/*
 * Decides from the times of recent stops whether to reload or give up permanently.
 */
#include "platform/crash_guard.hpp"

namespace penrook::platform {

CrashGuard::Verdict CrashGuard::page_stopped(Clock::time_point now) {
    if (m_given_up) {
        return Verdict::give_up;
    }
    m_recent.push_back(now);
    // The stop just added has age zero, so the deque never empties; stops at 0, 10 and 30 s leave
    // two.
    while (now - m_recent.front() >= WINDOW) {
        m_recent.pop_front();
    }
    if (static_cast<int>(m_recent.size()) >= LIMIT) {
        m_given_up = true;
        return Verdict::give_up;
    }
    return Verdict::reload;
}

}  // namespace penrook::platform
