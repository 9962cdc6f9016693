/*
 * Keeps batches of file paths under a lock until they are collected, and turns a launch's file
 * names into the text paths those batches carry.
 */
#include "file_open/file_open_requests.hpp"

#include <filesystem>

#include "lib/utf8.hpp"

namespace penrook {

void FileOpenRequests::push(OpenFileBatch batch) {
    if (batch.empty()) {
        return;
    }
    std::lock_guard lock(m_mutex);
    m_batches.push_back(std::move(batch));
}

std::vector<OpenFileBatch> FileOpenRequests::take_all() {
    std::deque<OpenFileBatch> taken;
    {
        std::lock_guard lock(m_mutex);
        // The swap empties the queue in one short step under the lock. A batch pushed while the
        // taken ones are being moved out waits for the next call.
        taken.swap(m_batches);
    }
    return {std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end())};
}

OpenFileBatch absolute_paths(std::span<const std::string> files, const std::optional<std::string>& working_directory) {
    OpenFileBatch batch;
    batch.reserve(files.size());
    for (const std::string& file : files) {
        std::filesystem::path path(file);
        if (path.is_relative() && working_directory && !working_directory->empty()) {
            path = std::filesystem::path(*working_directory) / path;
        }
        batch.push_back(to_valid_utf8(path.string()));
    }
    return batch;
}

}  // namespace penrook
