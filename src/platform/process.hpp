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

// Makes every block of a megabyte or more go back to the system when it
// is freed. The allocator otherwise learns to keep such blocks in its heaps
// for reuse, and a few large agent requests handled at once (each a body
// and its parse, 16 MiB apiece) left the process hundreds of megabytes
// larger for good. Call first thing, before other threads start.
void return_large_blocks_when_freed();

// Hands the free memory of the allocator's heaps back to the system; for
// after work that made and freed many small blocks, such as a large answer.
void return_free_memory();

}  // namespace penrook::platform
