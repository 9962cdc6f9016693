#include "documents/document_files.hpp"

namespace penrook {

void DocumentFiles::allow(const std::filesystem::path& canonical_path) {
    std::lock_guard lock(m_mutex);
    m_paths.insert(canonical_path);
}

bool DocumentFiles::allows(const std::filesystem::path& canonical_path) const {
    std::lock_guard lock(m_mutex);
    return m_paths.contains(canonical_path);
}

}  // namespace penrook
