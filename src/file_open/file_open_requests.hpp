// Files waiting for the page to open them: one batch per launch, oldest first.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace penrook {

using OpenFileBatch = std::vector<std::string>;

class FileOpenRequests {
public:
    // An empty batch is never queued.
    void push(OpenFileBatch batch);
    // Removes and answers every queued batch in order.
    std::vector<OpenFileBatch> take_all();

private:
    std::mutex m_mutex;
    std::deque<OpenFileBatch> m_batches;
};

// A launch's FILE arguments as absolute text paths: relative ones are joined
// to the launch's working directory (left as they are when it is unknown),
// and bytes that are not UTF-8 become replacement characters.
OpenFileBatch absolute_paths(std::span<const std::string> files, const std::optional<std::string>& working_directory);

}  // namespace penrook
