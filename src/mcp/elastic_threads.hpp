// Runs every task at once on a thread of its own, never behind another
// task: a thread left idle by an earlier task takes it if there is one,
// otherwise a new thread starts. Idle threads end after a while, so the
// count returns to rest. Starting a thread per message costs more than the
// message itself for a ping; handing it to a waiting thread does not.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace penrook::mcp {

class ElasticThreads {
public:
    static constexpr std::chrono::milliseconds IDLE_LIMIT{2000};

    explicit ElasticThreads(std::chrono::milliseconds idle_limit = IDLE_LIMIT);
    // Tasks still running go on; their threads end when idle.
    ~ElasticThreads();
    ElasticThreads(const ElasticThreads&) = delete;
    ElasticThreads& operator=(const ElasticThreads&) = delete;

    // false when no thread could be had: the caller runs the task itself.
    bool run(std::function<void()> task);
    // Blocks until no task is running or waiting.
    void wait_until_idle();

    struct State;  // shared with the threads, which may outlive this object

private:
    std::shared_ptr<State> m_state;
};

}  // namespace penrook::mcp
