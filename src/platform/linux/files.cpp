#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <utility>

namespace penrook::platform {
namespace {

namespace fs = std::filesystem;

int open_retrying(const char* path, int flags, mode_t mode = 0) {
    int descriptor;
    do {
        descriptor = ::open(path, flags, mode);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

}  // namespace

std::string os_error_text(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

std::expected<std::filesystem::path, std::string> canonical_path(const std::filesystem::path& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) {
        return std::unexpected(os_error_text(errno));
    }
    return std::filesystem::path(resolved.get());
}

std::expected<std::string, ReadError> read_whole_file(const std::filesystem::path& path) {
    // Without blocking, so that opening a pipe does not wait for a writer.
    int descriptor = open_retrying(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return std::unexpected(ReadError{false, os_error_text(errno)});
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        int code = errno;
        ::close(descriptor);
        return std::unexpected(ReadError{false, os_error_text(code)});
    }
    if (S_ISDIR(status.st_mode)) {
        ::close(descriptor);
        return std::unexpected(ReadError{false, os_error_text(EISDIR)});
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return std::unexpected(ReadError{true, os_error_text(EINVAL)});
    }
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
        ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            int code = errno;
            ::close(descriptor);
            return std::unexpected(ReadError{false, os_error_text(code)});
        }
        if (got == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(descriptor);
    return bytes;
}

// The atomic write. Failures carry the stage they happened at and the
// name a reader of the message would look for; the callers word them.
namespace {

constexpr std::size_t TEMPORARY_NAME_ATTEMPTS = 65536;
constexpr std::string_view TEMPORARY_NAME_SYMBOLS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Kernels before 6.10 let only privileged processes name a file by its
// descriptor. Learnt from the first refusal, so that later writes go
// straight to a named temporary file instead of writing everything twice.
std::atomic<bool> g_unnamed_files_can_be_named{true};

// An open descriptor, closed when destroyed.
class Descriptor {
public:
    explicit Descriptor(int descriptor) : m_descriptor(descriptor) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : m_descriptor(std::exchange(other.m_descriptor, -1)) {}
    Descriptor& operator=(Descriptor&&) = delete;
    ~Descriptor() { close(); }

    explicit operator bool() const { return m_descriptor >= 0; }
    int get() const { return m_descriptor; }
    void close() {
        if (m_descriptor >= 0) {
            ::close(std::exchange(m_descriptor, -1));
        }
    }

private:
    int m_descriptor;
};

std::string temporary_name() {
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, TEMPORARY_NAME_SYMBOLS.size() - 1);
    std::string name = ".tmp";
    for (int i = 0; i < 6; ++i) {
        name += TEMPORARY_NAME_SYMBOLS[pick(generator)];
    }
    return name;
}

std::unexpected<WriteFailure> fail(WriteStage stage, int code, fs::path at) {
    return std::unexpected(WriteFailure{stage, os_error_text(code), std::move(at)});
}

std::unexpected<WriteFailure> too_many_temporary_files(const fs::path& folder) {
    return std::unexpected(WriteFailure{WriteStage::create, TOO_MANY_TEMPORARY_FILES, folder});
}

// All of bytes, then the data flushed to the disk; the error code, or 0.
int write_and_flush(const Descriptor& file, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(file.get(), bytes.data(), bytes.size());
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return ::fsync(file.get()) == 0 ? 0 : errno;
}

// The replaced file's permission bits, so that a save keeps who may read it.
void copy_permissions(const Descriptor& file, const fs::path& replaced) {
    struct stat status {};
    if (::stat(replaced.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        (void)::fchmod(file.get(), status.st_mode & 07777);
    }
}

// A new name lives in the folder: flush it too, so that a crash right
// after the write cannot lose it.
void flush_folder(const fs::path& folder) {
    Descriptor opened(open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (opened) {
        (void)::fsync(opened.get());
    }
}

// Moves from over to, replacing a file at to in one step, and makes the
// change to the folder durable: a crash right after the write cannot bring
// the old file back.
std::expected<void, std::string> replace_file(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return std::unexpected(os_error_text(errno));
    }
    flush_folder(to.parent_path());
    return {};
}

// Best effort: the file is gone afterwards unless the system refused.
void remove_file(const fs::path& path) {
    (void)::unlink(path.c_str());
}

// The file the write creates or replaces: a link at the target is
// followed, as writing in place would follow it.
std::expected<fs::path, WriteFailure> destination(const fs::path& target, ExistingFile existing) {
    // The system would stop reading the path at its first NUL and so name
    // another file than the one every message shows.
    if (target.native().find('\0') != std::string::npos) {
        return fail(WriteStage::target, EINVAL, target);
    }
    if (!target.has_filename()) {
        return fail(WriteStage::target, EISDIR, target);
    }
    struct stat status {};
    if (::lstat(target.c_str(), &status) != 0) {
        // Nothing there yet; a missing or closed folder is reported when the
        // new file cannot be made in it.
        return target;
    }
    if (existing == ExistingFile::keep) {
        return fail(WriteStage::place, EEXIST, target);
    }
    fs::path resolved = target;
    if (S_ISLNK(status.st_mode)) {
        auto followed = canonical_path(target);
        if (!followed || ::stat(followed->c_str(), &status) != 0) {
            return target;  // a dangling link: the new file replaces the link
        }
        resolved = std::move(*followed);
    }
    // A rename would quietly swap a device or pipe for a plain file. A
    // folder needs no test here: the rename refuses it.
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
        return fail(WriteStage::place, EINVAL, target);
    }
    return resolved;
}

// Whether a failure to name an unnamed file means this process may not do
// it here, rather than a fault any way of writing would meet.
bool naming_refused(int code, const fs::path& folder) {
    if (code == EPERM || code == EOPNOTSUPP) {
        return true;
    }
    // The unprivileged refusal reads as a missing file; the folder being
    // there tells it apart from a folder removed meanwhile.
    struct stat status {};
    return code == ENOENT && ::stat(folder.c_str(), &status) == 0;
}

using Outcome = std::expected<void, WriteFailure>;

// The write through a file without a name. nullopt when this file system
// or kernel cannot do it, so that the caller writes a named one instead.
std::optional<Outcome> write_unnamed(const fs::path& destination, std::string_view bytes, ExistingFile existing) {
    const fs::path folder = destination.parent_path();
    // The name the file would take before its rename; failures show it, as
    // they show a named temporary file's.
    const fs::path shown = folder / temporary_name();
    // 0666 less the umask: what any new file of the user's gets.
    Descriptor file(open_retrying(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (!file) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
            return std::nullopt;
        }
        return fail(WriteStage::create, errno, shown);
    }
    copy_permissions(file, destination);
    if (const int code = write_and_flush(file, bytes); code != 0) {
        return fail(WriteStage::write, code, shown);
    }
    auto name_as = [&](const fs::path& name) {
        return ::linkat(file.get(), "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
    };
    if (existing == ExistingFile::keep) {
        // Naming the file as the target is itself the test for a file
        // there: a link never replaces one.
        const int code = name_as(destination);
        if (code == 0) {
            flush_folder(folder);
            return Outcome{};
        }
        if (naming_refused(code, folder)) {
            g_unnamed_files_can_be_named = false;
            return std::nullopt;
        }
        return fail(WriteStage::place, code, destination);
    }
    fs::path temporary;
    for (std::size_t attempt = 0;; ++attempt) {
        if (attempt == TEMPORARY_NAME_ATTEMPTS) {
            return too_many_temporary_files(folder);
        }
        temporary = attempt == 0 ? shown : folder / temporary_name();
        const int code = name_as(temporary);
        if (code == 0) {
            break;
        }
        if (naming_refused(code, folder)) {
            g_unnamed_files_can_be_named = false;
            return std::nullopt;
        }
        if (code != EEXIST) {
            return fail(WriteStage::create, code, temporary);
        }
    }
    // Only from here to the rename could a killed process leave the
    // temporary file behind: no write happens in between.
    file.close();
    if (auto moved = replace_file(temporary, destination); !moved) {
        remove_file(temporary);
        return std::unexpected(WriteFailure{WriteStage::place, moved.error(), destination});
    }
    return Outcome{};
}

// A new, empty file with a temporary name in folder, made exclusively.
std::expected<std::pair<fs::path, Descriptor>, WriteFailure> create_named(const fs::path& folder) {
    for (std::size_t attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
        fs::path temporary = folder / temporary_name();
        Descriptor file(open_retrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (file) {
            return std::pair<fs::path, Descriptor>(std::move(temporary), std::move(file));
        }
        if (errno != EEXIST) {
            return fail(WriteStage::create, errno, std::move(temporary));
        }
    }
    return too_many_temporary_files(folder);
}

// Gives the complete temporary file the destination's name, or removes it.
Outcome place_named(const fs::path& temporary, const fs::path& destination, ExistingFile existing) {
    if (existing == ExistingFile::replace) {
        if (auto moved = replace_file(temporary, destination); !moved) {
            remove_file(temporary);
            return std::unexpected(WriteFailure{WriteStage::place, moved.error(), destination});
        }
        return Outcome{};
    }
    // A rename that refuses to replace; where the file system lacks it, a
    // second name, which never replaces either, and the first one dropped.
    int code =
        ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    if (code != 0) {
        if (code == EINVAL || code == ENOSYS || code == EOPNOTSUPP) {
            code = ::link(temporary.c_str(), destination.c_str()) == 0 ? 0 : errno;
        }
        remove_file(temporary);
    }
    if (code != 0) {
        return fail(WriteStage::place, code, destination);
    }
    flush_folder(destination.parent_path());
    return Outcome{};
}

// The write through a named temporary file, removed on every failure.
Outcome write_named(const fs::path& destination, std::string_view bytes, ExistingFile existing) {
    auto created = create_named(destination.parent_path());
    if (!created) {
        return std::unexpected(std::move(created.error()));
    }
    auto& [temporary, file] = *created;
    copy_permissions(file, destination);
    const int written = write_and_flush(file, bytes);
    file.close();
    if (written != 0) {
        remove_file(temporary);
        return fail(WriteStage::write, written, temporary);
    }
    return place_named(temporary, destination, existing);
}

}  // namespace

std::expected<void, WriteFailure> write_file_atomically(const fs::path& target, std::string_view bytes,
                                                        ExistingFile existing, NewFileKind kind) {
    auto resolved = destination(target, existing);
    if (!resolved) {
        return std::unexpected(std::move(resolved.error()));
    }
    if (kind == NewFileKind::unnamed_where_possible && g_unnamed_files_can_be_named) {
        if (auto written = write_unnamed(*resolved, bytes, existing)) {
            return std::move(*written);
        }
    }
    return write_named(*resolved, bytes, existing);
}

std::expected<void, WriteFailure> write_file_atomically_by(const fs::path& target, ExistingFile existing,
                                                           const FileWriter& writer) {
    auto resolved = destination(target, existing);
    if (!resolved) {
        return std::unexpected(std::move(resolved.error()));
    }
    auto created = create_named(resolved->parent_path());
    if (!created) {
        return std::unexpected(std::move(created.error()));
    }
    auto& [temporary, file] = *created;
    file.close();
    if (auto wrote = writer(temporary); !wrote) {
        remove_file(temporary);
        return std::unexpected(WriteFailure{WriteStage::write, std::move(wrote.error()), temporary});
    }
    // The writer may have replaced the file: what is flushed, and gets the
    // replaced file's permission bits, is whatever now has the name.
    Descriptor written(open_retrying(temporary.c_str(), O_WRONLY | O_CLOEXEC));
    if (!written) {
        const int code = errno;
        remove_file(temporary);
        return fail(WriteStage::write, code, temporary);
    }
    copy_permissions(written, *resolved);
    if (::fsync(written.get()) != 0) {
        const int code = errno;
        written.close();
        remove_file(temporary);
        return fail(WriteStage::write, code, temporary);
    }
    written.close();
    return place_named(temporary, *resolved, existing);
}

}  // namespace penrook::platform
