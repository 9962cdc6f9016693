// The paths the page may write: files it read or the user chose in this run.
#pragma once

#include <filesystem>
#include <mutex>
#include <set>

namespace penrook {

class DocumentFiles {
public:
    void allow(const std::filesystem::path& canonical_path);
    bool allows(const std::filesystem::path& canonical_path) const;

private:
    mutable std::mutex m_mutex;
    std::set<std::filesystem::path> m_paths;
};

}  // namespace penrook
