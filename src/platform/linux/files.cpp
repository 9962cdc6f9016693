#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace penrook::platform {
namespace {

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

NewFile& NewFile::operator=(NewFile&& other) noexcept {
    if (this != &other) {
        if (m_descriptor >= 0) {
            ::close(m_descriptor);
        }
        m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
}

NewFile::~NewFile() {
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
    }
}

std::expected<void, std::string> NewFile::write_and_flush(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t wrote = ::write(m_descriptor, bytes.data(), bytes.size());
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(os_error_text(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    if (::fsync(m_descriptor) != 0) {
        return std::unexpected(os_error_text(errno));
    }
    return {};
}

void NewFile::copy_permissions_from(const std::filesystem::path& existing) {
    struct stat status {};
    if (::stat(existing.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        (void)::fchmod(m_descriptor, status.st_mode & 07777);
    }
}

std::expected<NewFile, CreateError> create_new_file(const std::filesystem::path& path) {
    // 0666 less the umask: what any new file of the user's gets.
    int descriptor = open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        int code = errno;
        return std::unexpected(
            CreateError{code == EEXIST ? CreateFault::exists : CreateFault::other, os_error_text(code)});
    }
    return NewFile(descriptor);
}

std::expected<void, std::string> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return std::unexpected(os_error_text(errno));
    }
    // The rename itself lives in the folder: flush it too, so that a crash
    // right after the save cannot bring the old file back.
    int folder = open_retrying(to.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        (void)::fsync(folder);
        ::close(folder);
    }
    return {};
}

void remove_file(const std::filesystem::path& path) {
    (void)::unlink(path.c_str());
}

}  // namespace penrook::platform
