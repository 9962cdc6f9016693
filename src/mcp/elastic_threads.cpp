/*
 * Runs tasks on detached threads that share one State with their owner. run queues a task and
 * either wakes a waiting thread or starts one in serve, which takes tasks until it has been idle
 * for the limit or the owner is gone. The mutex guards the queue and the counts, and is released
 * while a task runs.
 */
#include "mcp/elastic_threads.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace penrook::mcp {

struct ElasticThreads::State {
    std::chrono::milliseconds idle_limit;
    std::mutex mutex;
    std::condition_variable work;  // a task arrived, or the owner left
    std::condition_variable idle;  // a task finished
    std::deque<std::function<void()>> tasks;
    std::size_t waiting_threads = 0;
    std::size_t busy = 0;  // tasks queued or running
    bool owner_gone = false;
};

namespace {

void serve(const std::shared_ptr<ElasticThreads::State>& state);

}  // namespace

ElasticThreads::ElasticThreads(std::chrono::milliseconds idle_limit) : m_state(std::make_shared<State>()) {
    m_state->idle_limit = idle_limit;
}

// Does not wait for the threads. Tasks already queued still run, because serve looks at owner_gone
// only when the queue is empty.
ElasticThreads::~ElasticThreads() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->owner_gone = true;
    }
    m_state->work.notify_all();
}

// With one waiting thread and an empty queue, 1 > 0 wakes it; a second call before it takes the
// task sees 1 > 1 fail and starts a new thread.
bool ElasticThreads::run(std::function<void()> task) {
    std::unique_lock lock(m_state->mutex);
    // Every queued task has a waiting thread of its own, or gets a new one.
    const bool thread_free = m_state->waiting_threads > m_state->tasks.size();
    m_state->tasks.push_back(std::move(task));
    ++m_state->busy;
    if (thread_free) {
        lock.unlock();
        m_state->work.notify_one();
        return true;
    }
    lock.unlock();
    try {
        // The thread holds its own shared_ptr, which keeps State alive after the owner is
        // destroyed.
        std::thread([state = m_state] { serve(state); }).detach();
        return true;
    } catch (const std::system_error&) {
        std::lock_guard relock(m_state->mutex);
        m_state->tasks.pop_back();
        --m_state->busy;
        return false;
    }
}

// Must not be called from inside a task: that task counts as busy itself, so the count could never
// reach 0.
void ElasticThreads::wait_until_idle() {
    std::unique_lock lock(m_state->mutex);
    m_state->idle.wait(lock, [this] { return m_state->busy == 0; });
}

namespace {

void serve(const std::shared_ptr<ElasticThreads::State>& state) {
    std::unique_lock lock(state->mutex);
    while (true) {
        if (state->tasks.empty()) {
            if (state->owner_gone) {
                return;
            }
            ++state->waiting_threads;
            // The predicate is tested once more at the time limit, so a task that arrives just
            // then is still taken.
            const bool woken = state->work.wait_for(lock, state->idle_limit,
                                                    [&] { return !state->tasks.empty() || state->owner_gone; });
            --state->waiting_threads;
            if (!woken || state->tasks.empty()) {
                return;  // idle long enough, or the owner left
            }
        }
        auto task = std::move(state->tasks.front());
        state->tasks.pop_front();
        // Unlocked so that other threads can queue and take tasks meanwhile. An exception leaving
        // the task would end the process, as nothing here catches it.
        lock.unlock();
        task();
        task = nullptr;  // whatever the task holds goes before the count drops
        lock.lock();
        if (--state->busy == 0) {
            state->idle.notify_all();
        }
    }
}

}  // namespace

}  // namespace penrook::mcp
