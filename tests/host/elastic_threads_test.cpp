// The transports' threads: every task starts at once even while all others
// block (nothing queues behind a long tool call), and a thread left idle
// takes the next task instead of a new one starting.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "mcp/elastic_threads.hpp"

namespace penrook::mcp {
namespace {

using namespace std::chrono_literals;

TEST(ElasticThreads, EveryTaskStartsWhileTheOthersBlock) {
    constexpr int TASKS = 24;
    ElasticThreads threads;
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    int finished = 0;
    for (int i = 0; i < TASKS; ++i) {
        ASSERT_TRUE(threads.run([&] {
            std::unique_lock lock(mutex);
            ++started;
            changed.notify_all();
            // Each task holds its thread until all have started: with any
            // queueing the last ones would never start.
            changed.wait_for(lock, 30s, [&] { return started == TASKS; });
            ++finished;
            changed.notify_all();
        }));
    }
    threads.wait_until_idle();
    std::lock_guard lock(mutex);
    EXPECT_EQ(started, TASKS);
    EXPECT_EQ(finished, TASKS);
}

TEST(ElasticThreads, AnIdleThreadTakesTheNextTask) {
    ElasticThreads threads(30s);
    std::mutex mutex;
    std::set<std::thread::id> seen;
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(threads.run([&] {
            std::lock_guard lock(mutex);
            seen.insert(std::this_thread::get_id());
        }));
        threads.wait_until_idle();
    }
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen.size(), 1u) << "one after another, the tasks should share one thread";
}

}  // namespace
}  // namespace penrook::mcp
