/*
 * Wraps pthreads, procfs and glibc's malloc controls in four independent functions that share no
 * state; the two malloc ones act on the whole process.
 */
#include "platform/process.hpp"

#include <malloc.h>
#include <pthread.h>

#include <filesystem>
#include <system_error>

namespace penrook::platform {

std::expected<void, std::string> run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& task) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stack_bytes);
    pthread_t thread;
    auto body = +[](void* data) -> void* {
        (*static_cast<const std::function<void()>*>(data))();
        return nullptr;
    };
    // The thread gets a pointer to the caller's task, not a copy. The join below keeps this call
    // from returning, and so the reference valid, until the task has finished.
    int failed = pthread_create(&thread, &attributes, body, const_cast<std::function<void()>*>(&task));
    pthread_attr_destroy(&attributes);
    if (failed != 0) {
        // Whole mebibytes, rounded down: 1,572,864 bytes is reported as "1MiB stack".
        return std::unexpected("unable to create thread with " + std::to_string(stack_bytes / (1024 * 1024)) +
                               "MiB stack");
    }
    pthread_join(thread, nullptr);
    return {};
}

std::string executable_path() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

void return_large_blocks_when_freed() {
    // A fixed threshold also stops glibc raising it after each large free.
    ::mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
}

void return_free_memory() {
    ::malloc_trim(0);  // every arena
}

}  // namespace penrook::platform
