// The blocking-task pool: a few threads for page commands that touch files or
// wait on dialogs, so the UI thread never blocks on them.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace penrook::platform {

class TaskPool {
public:
    explicit TaskPool(unsigned threads);
    ~TaskPool();  // finishes queued tasks, then joins
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void submit(std::function<void()> task);

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

}  // namespace penrook::platform
