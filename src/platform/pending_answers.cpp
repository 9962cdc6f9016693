/*
 * A ticket opened before close() is a map entry that open() adds empty, give() fills once and
 * wait() erases as it takes the answer, all under one mutex.
 */
#include "platform/pending_answers.hpp"

namespace penrook::platform {

PendingAnswers::Ticket PendingAnswers::open() {
    std::lock_guard lock(m_mutex);
    Ticket ticket = m_next++;
    // After close() a ticket gets no entry, so its wait() returns nullopt at once.
    if (!m_closed) {
        m_answers.emplace(ticket, std::nullopt);
    }
    return ticket;
}

void PendingAnswers::give(Ticket ticket, Answer answer) {
    {
        std::lock_guard lock(m_mutex);
        auto found = m_answers.find(ticket);
        if (m_closed || found == m_answers.end() || found->second.has_value()) {
            return;
        }
        found->second = std::move(answer);
    }
    // All tickets share one condition variable, so waking a single thread could pick one whose
    // ticket is still unanswered.
    m_changed.notify_all();
}

PendingAnswers::Answer PendingAnswers::wait(Ticket ticket) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] {
        auto found = m_answers.find(ticket);
        return m_closed || found == m_answers.end() || found->second.has_value();
    });
    auto found = m_answers.find(ticket);
    if (found == m_answers.end()) {
        return std::nullopt;
    }
    // The outer optional is empty here only when close() ended the wait.
    Answer answer = found->second.value_or(std::nullopt);
    m_answers.erase(found);
    return answer;
}

void PendingAnswers::close() {
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_changed.notify_all();
}

}  // namespace penrook::platform
