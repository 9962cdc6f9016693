// Answers that the UI thread hands to worker threads blocked waiting for them,
// such as the path chosen in a file dialog. Closing the board ends every wait,
// present and future, as cancelled: once the event loop has stopped no dialog
// will answer, and a worker still waiting would keep the task pool, and with
// it the process, from ending.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace penrook::platform {

class PendingAnswers {
public:
    using Ticket = std::uint64_t;
    using Answer = std::optional<std::string>;  // nullopt: cancelled

    // A new answer to wait for; hand the ticket to whoever will give it.
    Ticket open();
    // Any thread. The first answer counts; one after close() is dropped,
    // one before it is still what the wait answers.
    void give(Ticket ticket, Answer answer);
    // Blocks until the ticket's answer is given or the board is closed, and
    // answers nullopt for the latter. Each ticket is waited for once.
    Answer wait(Ticket ticket);
    // Ends every wait as cancelled, now and from now on.
    void close();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_closed = false;
    Ticket m_next = 0;
    std::map<Ticket, std::optional<Answer>> m_answers;  // an empty outer optional: not answered yet
};

}  // namespace penrook::platform
