// What the host needs from the operating system about its own process. The
// portable interface; each system's implementation sits in a folder of its
// own beside it (platform/linux), chosen by the build.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace penrook::platform {

// Runs task on a new thread with the given stack size and waits for it.
std::expected<void, std::string> run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& task);

// The running executable's path; empty when the system does not tell.
std::string executable_path();

}  // namespace penrook::platform
