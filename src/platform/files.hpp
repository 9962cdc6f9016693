// What the document file service needs from the operating system's file
// system: canonical paths, whole-file reads, exclusive creation, writes
// flushed to the disk, and rename with replacement. The portable interface;
// platform/linux implements it. Error texts are the system's own message
// followed by " (os error {code})".
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace penrook::platform {

// "No such file or directory (os error 2)".
std::string os_error_text(int code);

// The path with every link followed, absolute; the path must exist.
std::expected<std::filesystem::path, std::string> canonical_path(const std::filesystem::path& path);

struct ReadError {
    bool not_a_file;  // a device, pipe or socket: reading it might never end
    std::string text;
};

// The whole file's bytes. Only regular files are read; a folder fails with
// the system's own error.
std::expected<std::string, ReadError> read_whole_file(const std::filesystem::path& path);

// A file this process created and still holds open. Closed when destroyed.
class NewFile {
public:
    NewFile() = default;
    explicit NewFile(int descriptor) : m_descriptor(descriptor) {}
    NewFile(NewFile&& other) noexcept : m_descriptor(std::exchange(other.m_descriptor, -1)) {}
    NewFile& operator=(NewFile&& other) noexcept;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile();

    // All of bytes, then the file's data and size flushed to the disk.
    std::expected<void, std::string> write_and_flush(std::string_view bytes);
    // Takes the permission bits of an existing file, so that a file replaced
    // through this one keeps who may read it.
    void copy_permissions_from(const std::filesystem::path& existing);

private:
    int m_descriptor = -1;
};

enum class CreateFault { exists, other };
struct CreateError {
    CreateFault fault;
    std::string text;
};

// Creates path, never opening a file that is already there.
std::expected<NewFile, CreateError> create_new_file(const std::filesystem::path& path);

// Moves from over to, replacing a file at to in one step, and makes the
// change to the folder durable.
std::expected<void, std::string> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Best effort: the file is gone afterwards unless the system refused.
void remove_file(const std::filesystem::path& path);

}  // namespace penrook::platform
