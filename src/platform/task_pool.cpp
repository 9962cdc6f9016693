/*
 * Runs tasks in the order queued on a fixed set of threads, each looping in work(). One mutex
 * guards the queue and the stop flag.
 */
#include "platform/task_pool.hpp"

namespace penrook::platform {

TaskPool::TaskPool(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) {
        m_threads.emplace_back([this] { work(); });
    }
}

TaskPool::~TaskPool() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& thread : m_threads) {
        thread.join();
    }
}

void TaskPool::submit(std::function<void()> task) {
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void TaskPool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            // Testing the queue rather than m_stopping lets tasks still queued at shutdown run
            // first.
            if (m_tasks.empty()) {
                return;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // Outside the lock, so other threads can take tasks meanwhile and a task may itself call
        // submit().
        task();
    }
}

}  // namespace penrook::platform
