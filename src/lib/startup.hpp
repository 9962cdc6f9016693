// Process start: print-and-exit options, port and option checks, the
// application context, and the event loop.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace penrook {

inline constexpr int EXIT_USAGE = 2;
inline constexpr int EXIT_CONTEXT_FAILED = 101;

// The whole start-up; answers the process's exit code.
int run_penrook(const std::vector<std::string>& argv);

// Runs task on a new thread with the given stack size and waits for it.
std::expected<void, std::string> run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& task);

}  // namespace penrook
