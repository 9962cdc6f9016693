#include "documents/agent_files.hpp"

#include <cerrno>
#include <filesystem>

#include "documents/document_files.hpp"
#include "lib/utf8.hpp"
#include "platform/files.hpp"

namespace penrook {

std::expected<std::string, std::string> read_for_agent(std::string_view path) {
    auto cannot_read = [&](const std::string& reason) {
        return std::unexpected("Cannot read " + std::string(path) + ": " + reason);
    };
    // The system would stop reading the path at its first NUL and so read
    // another file than the one the message names.
    if (path.find('\0') != std::string_view::npos) {
        return cannot_read(platform::os_error_text(EINVAL));
    }
    // Only regular files: a pipe or device under a document's name could
    // keep the read going for ever.
    auto bytes = platform::read_whole_file(std::filesystem::path(path));
    if (!bytes) {
        return cannot_read(bytes.error().text);
    }
    if (document_extension(path) != "docx" && !is_valid_utf8(*bytes)) {
        return cannot_read(NOT_UTF8);
    }
    return std::move(*bytes);
}

std::expected<void, std::string> save_copy_for_agent(std::string_view path, std::string_view bytes,
                                                     platform::ExistingFile existing) {
    auto written = platform::write_file_atomically(std::filesystem::path(path), bytes, existing);
    if (written) {
        return {};
    }
    if (written.error().stage == platform::WriteStage::write) {
        return std::unexpected(written.error().reason);
    }
    return std::unexpected("Cannot write " + std::string(path) + ": " + written.error().reason);
}

}  // namespace penrook
