// Process start: print-and-exit options, port and option checks, the
// application context, and the event loop.
#pragma once

#include <string>
#include <vector>

namespace penrook {

inline constexpr int EXIT_USAGE = 2;
inline constexpr int EXIT_CONTEXT_FAILED = 101;

// The whole start-up; answers the process's exit code.
int run_penrook(const std::vector<std::string>& argv);

}  // namespace penrook
