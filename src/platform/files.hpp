// What the host needs from the operating system's file system: canonical
// paths, whole-file reads, and the one atomic write behind every file the
// host writes. The portable interface; platform/linux implements it. Error
// texts are the system's own message followed by " (os error {code})".
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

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

// The one way the host writes a file: the bytes go to a new file in the
// target's folder, are flushed to the disk, and only then take the target's
// name in one step. Whatever fails, and wherever the process dies, the
// target holds either its old content or the whole new content.
//
// Where the file system allows it, the new file has no name until it is
// complete, so a process killed while writing leaves nothing behind; a
// named temporary file (".tmp" and six letters or digits) stands in
// otherwise, and is removed on every failure the process lives through.

// What a write does to a file already at the target.
enum class ExistingFile {
    replace,  // the new content takes its place
    keep,     // the write is refused and the file left as it was
};

// How far a failed write got, so that each caller can word it its own way.
enum class WriteStage {
    target,  // the target names no place for a file (a NUL in it, a trailing slash)
    create,  // no new file could be made in the folder (at: its name, or the folder)
    write,   // writing or flushing the new file failed (at: its name)
    place,   // the new file could not take the target's name: a file is in the
             // way under ExistingFile::keep, the target is a folder or a
             // device or pipe, or the rename failed
};

struct WriteFailure {
    WriteStage stage;
    std::string reason;  // the system's text, "File exists (os error 17)"
    std::filesystem::path at;
};

// How the new file is made. The host always lets the system decide; the
// named way alone is there so that it can be tried where the unnamed one
// would be taken.
enum class NewFileKind {
    unnamed_where_possible,
    named,
};

inline constexpr const char* TOO_MANY_TEMPORARY_FILES = "too many temporary files exist";

// Writes bytes as the file at target. A link at the target is followed, so
// that the file it names is the one replaced; the new file keeps the
// replaced one's permission bits.
std::expected<void, WriteFailure> write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                                        ExistingFile existing,
                                                        NewFileKind kind = NewFileKind::unnamed_where_possible);

// Makes the content of a new file at the path it is given, which names an
// empty file; it may write there or put a whole file in its place. A
// failure is its reason, in the words of the system or the writer.
using FileWriter = std::function<std::expected<void, std::string>(const std::filesystem::path& file)>;

// The same write for content another writer makes, such as a printer that
// prints to a file: the writer fills a named temporary file in the target's
// folder, which is then flushed and takes the target's name as above. A
// failure of the writer is WriteStage::write at the temporary file, which
// is removed.
std::expected<void, WriteFailure> write_file_atomically_by(const std::filesystem::path& target, ExistingFile existing,
                                                           const FileWriter& writer);

}  // namespace penrook::platform
