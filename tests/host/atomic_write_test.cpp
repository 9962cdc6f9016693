// The platform layer's atomic write against real files in a private
// folder, every case both ways a new file can be made: what ends at the
// target, how a failure is reported, and that the folder never keeps a
// temporary file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.hpp"

namespace penrook::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Each test below loops over this array, so an expectation has to hold for both kinds. A kind that
// is not listed here is not exercised.
constexpr NewFileKind KINDS[] = {NewFileKind::unnamed_where_possible, NewFileKind::named};

// Labels failure messages only. Everything except named comes out as "unnamed", so a further kind
// would need its own branch to be told apart.
const char* kind_name(NewFileKind kind) {
    return kind == NewFileKind::named ? "named" : "unnamed";
}

// gtest builds a new fixture for each test, so tests do not share a folder. The passes of a loop
// inside one test do share it, which is why those loops call clear() first.
class AtomicWrite : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the pattern must be a writable
        // string and holds the real folder name afterwards.
        std::string pattern = (fs::temp_directory_path() / "penrook-atomic-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // Links in the temporary path are resolved once here. Later checks compare the path in a
        // failure with dir / name exactly, so the folder should have a single spelling.
        dir = fs::canonical(pattern);
    }
    void TearDown() override {
        // The error_code overload keeps a failed cleanup from throwing out of TearDown. If SetUp
        // stopped early, dir is still empty and nothing is removed.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    void clear() {
        // Empties the folder but keeps the folder itself, so dir stays valid. Unlike TearDown this
        // throws on failure, so a case cannot start among leftovers unnoticed.
        for (const auto& entry : fs::directory_iterator(dir)) {
            fs::remove_all(entry.path());
        }
    }
    void write(const std::string& name, const std::string& bytes) {
        // The stream is a temporary that closes at the end of this statement, so the bytes are in
        // the file before the caller goes on.
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    // The names in the folder, or in one of its folders.
    std::set<std::string> names(const fs::path& folder = {}) const {
        // Not recursive, and dot files are included, so a leftover .tmp file makes a comparison
        // with the expected names fail. The set makes the order of the directory listing
        // irrelevant.
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder.empty() ? dir : folder)) {
            found.insert(entry.path().filename().string());
        }
        return found;
    }

    fs::path dir;
};

std::optional<std::string> read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives nullopt, which keeps a missing file distinct from an
    // empty one.
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream bytes;
    // For an empty file this insertion sets failbit on bytes, but str() still returns the empty
    // string, so no check is needed.
    bytes << in.rdbuf();
    return bytes.str();
}

// A temporary file's name in folder, as failures show it.
bool is_temporary_name(const fs::path& path, const fs::path& folder) {
    // Compares paths as text without touching the disk, so it also works for a folder that does
    // not exist or a file already removed. The whole name must match: ".tmpA1b2C3" passes,
    // "doc.tmpA1b2C3" does not.
    return path.parent_path() == folder &&
           std::regex_match(path.filename().string(), std::regex(R"(\.tmp[A-Za-z0-9]{6})"));
}

// One row of the table below. stage decides which checks run: when it is nullopt, reason is not
// looked at. after and check apply to successes and failures alike.
struct OutcomeCase {
    const char* name;
    std::function<void(const fs::path&)> before;  // what the folder holds first
    std::string target;                           // relative to the folder
    ExistingFile existing;
    std::optional<WriteStage> stage;  // nullopt when the write succeeds
    std::string reason;
    std::set<std::string> after;                 // the folder's names afterwards
    std::function<void(const fs::path&)> check;  // what else must hold afterwards
};

TEST_F(AtomicWrite, WhatEachTargetGetsAndHowARefusalReads) {
    const std::string bytes = "new content\n";
    // The returned closure copies name and content because it runs long after this call has ended.
    auto holds = [](std::string name, std::optional<std::string> content) {
        return [name, content](const fs::path& dir) { EXPECT_EQ(read(dir / name), content) << name; };
    };
    auto with_old = [](std::string name) {
        // The old text has 22 bytes and the new one 12, so overwriting in place without truncating
        // would leave a visible tail of the old content.
        return [name](const fs::path& dir) { std::ofstream(dir / name, std::ios::binary) << "old and longer content"; };
    };
    auto nothing = [](const fs::path&) {};
    const std::vector<OutcomeCase> cases = {
        {"a new file",
         nothing,
         "doc.txt",
         ExistingFile::replace,
         std::nullopt,
         "",
         {"doc.txt"},
         holds("doc.txt", bytes)},
        {"a new file that may not replace",
         nothing,
         "doc.txt",
         ExistingFile::keep,
         std::nullopt,
         "",
         {"doc.txt"},
         holds("doc.txt", bytes)},
        {"an existing file replaced",
         with_old("doc.txt"),
         "doc.txt",
         ExistingFile::replace,
         std::nullopt,
         "",
         {"doc.txt"},
         holds("doc.txt", bytes)},
        {"an existing file kept byte for byte",
         with_old("doc.txt"),
         "doc.txt",
         ExistingFile::keep,
         WriteStage::place,
         "File exists (os error 17)",
         {"doc.txt"},
         holds("doc.txt", "old and longer content")},
        {"a link is followed to the file it names",
         [&](const fs::path& dir) {
             with_old("real.txt")(dir);
             // The link's text is relative, so it resolves from the link's own folder and not from
             // the working directory.
             fs::create_symlink("real.txt", dir / "link.txt");
         },
         "link.txt",
         ExistingFile::replace,
         std::nullopt,
         "",
         {"link.txt", "real.txt"},
         [&](const fs::path& dir) {
             // The new bytes must land in real.txt while the link stays a link. Replacing the name
             // link.txt itself would fail here.
             EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
             holds("real.txt", bytes)(dir);
         }},
        {"a link counts as a file in the way",
         [&](const fs::path& dir) {
             with_old("real.txt")(dir);
             fs::create_symlink("real.txt", dir / "link.txt");
         },
         "link.txt",
         ExistingFile::keep,
         WriteStage::place,
         "File exists (os error 17)",
         {"link.txt", "real.txt"},
         holds("real.txt", "old and longer content")},
        {"a dangling link is replaced by the file",
         [](const fs::path& dir) { fs::create_symlink("nowhere.txt", dir / "link.txt"); },
         "link.txt",
         ExistingFile::replace,
         std::nullopt,
         "",
         {"link.txt"},
         [&](const fs::path& dir) {
             // With nothing to follow, the file takes the link's own name. The expected names also
             // show that nowhere.txt was not created.
             EXPECT_FALSE(fs::is_symlink(dir / "link.txt"));
             holds("link.txt", bytes)(dir);
         }},
        {"a pipe is not swapped for a file",
         [](const fs::path& dir) { ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0600), 0); },
         "pipe.txt",
         ExistingFile::replace,
         WriteStage::place,
         "Invalid argument (os error 22)",
         {"pipe.txt"},
         [](const fs::path& dir) { EXPECT_TRUE(fs::is_fifo(dir / "pipe.txt")); }},
        {"a pipe is in the way",
         [](const fs::path& dir) { ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0600), 0); },
         "pipe.txt",
         ExistingFile::keep,
         WriteStage::place,
         "File exists (os error 17)",
         {"pipe.txt"},
         [](const fs::path& dir) { EXPECT_TRUE(fs::is_fifo(dir / "pipe.txt")); }},
        {"a folder refuses the rename",
         [&](const fs::path& dir) {
             fs::create_directory(dir / "folder.txt");
             // The file inside shows that the refused write left the folder's contents alone.
             with_old("folder.txt/inside")(dir);
         },
         "folder.txt",
         ExistingFile::replace,
         WriteStage::place,
         "Is a directory (os error 21)",
         {"folder.txt"},
         holds("folder.txt/inside", "old and longer content")},
        {"a folder is in the way",
         [](const fs::path& dir) { fs::create_directory(dir / "folder.txt"); },
         "folder.txt",
         ExistingFile::keep,
         WriteStage::place,
         "File exists (os error 17)",
         {"folder.txt"},
         nothing},
        {"a NUL in the name names no file",
         nothing,
         "doc.txt\0.html"s,
         ExistingFile::replace,
         WriteStage::target,
         "Invalid argument (os error 22)",
         {},
         nothing},
        {"a trailing slash names a folder",
         nothing,
         "doc.txt/",
         ExistingFile::replace,
         WriteStage::target,
         "Is a directory (os error 21)",
         {},
         nothing},
        {"a missing folder",
         nothing,
         "missing/doc.txt",
         ExistingFile::replace,
         WriteStage::create,
         "No such file or directory (os error 2)",
         {},
         nothing},
    };
    for (const NewFileKind kind : KINDS) {
        for (const auto& row : cases) {
            const std::string name = row.name + " ("s + kind_name(kind) + ")";
            // Rows reuse names such as doc.txt, so each one must start from an empty folder.
            clear();
            // An ASSERT inside a before function returns from that function only; the row still
            // runs.
            row.before(dir);
            // The target is a std::string, so the embedded NUL reaches the function with the rest
            // of the name. The expected empty folder then shows that the name was not cut to
            // "doc.txt".
            auto written = write_file_atomically(dir / row.target, bytes, row.existing, kind);
            if (row.stage) {
                // Must be an ASSERT, because calling error() on a successful result is undefined.
                ASSERT_FALSE(written) << name;
                EXPECT_EQ(written.error().stage, *row.stage) << name;
                EXPECT_EQ(written.error().reason, row.reason) << name;
                // A failure to create names the temporary file, the other stages in the table name
                // the target as it was passed. The folder "missing" is fixed here, so another row
                // failing at create would have to use it too.
                if (*row.stage == WriteStage::create) {
                    EXPECT_TRUE(is_temporary_name(written.error().at, dir / "missing")) << written.error().at;
                } else {
                    EXPECT_EQ(written.error().at, dir / row.target) << name;
                }
            } else {
                // gtest evaluates the streamed text only when the check fails, so error() is not
                // reached on success.
                EXPECT_TRUE(written) << name << ": " << written.error().reason;
            }
            EXPECT_EQ(names(), row.after) << name;
            row.check(dir);
        }
    }
}

TEST_F(AtomicWrite, TheReplacedFilesPermissionsStayAndANewFileGetsTheUsual) {
    // The umask belongs to the whole process. Fixing it at 0022 makes the expected mode of a new
    // file definite: 0666 without 0022 is 0644.
    const mode_t mask = ::umask(0022);
    for (const NewFileKind kind : KINDS) {
        clear();
        write("shared.txt", "old");
        // 0640 differs from the 0644 a new file gets, so keeping the old mode cannot be confused
        // with applying the default.
        fs::permissions(dir / "shared.txt", fs::perms(0640));
        ASSERT_TRUE(write_file_atomically(dir / "shared.txt", "new", ExistingFile::replace, kind));
        EXPECT_EQ(fs::status(dir / "shared.txt").permissions(), fs::perms(0640)) << kind_name(kind);
        ASSERT_TRUE(write_file_atomically(dir / "fresh.txt", "new", ExistingFile::keep, kind));
        EXPECT_EQ(fs::status(dir / "fresh.txt").permissions(), fs::perms(0644)) << kind_name(kind);
    }
    ::umask(mask);
}

// Files may grow only to a limit while it lives; a write past it fails
// with the system's "File too large" instead of the signal.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        // SIGXFSZ ends the process by default, so it is ignored before the limit is lowered.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        // Only the soft limit drops. The hard limit stays, which lets the destructor raise the
        // soft one again without privileges.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        // Restored after the limit, so the default action is not back in force while the low limit
        // still applies.
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_saved{};
    void (*m_handler)(int);
};

TEST_F(AtomicWrite, AWriteThatFailsPartWayLeavesTheOldFileAndNoTemporaryFile) {
    for (const NewFileKind kind : KINDS) {
        for (const ExistingFile existing : {ExistingFile::replace, ExistingFile::keep}) {
            clear();
            const std::string target = existing == ExistingFile::replace ? "doc.html" : "new.html";
            if (existing == ExistingFile::replace) {
                write(target, "old");
            }
            // Declared outside the inner block so that the limit is lifted before any check runs;
            // it covers the whole process, including output gtest may write to a file.
            std::expected<void, WriteFailure> written;
            {
                FileSizeLimit limit(4096);
                // 64 KiB against a limit of 4096 bytes: the file can be created and started, but
                // not finished.
                written = write_file_atomically(dir / target, std::string(64 * 1024, 'x'), existing, kind);
            }
            ASSERT_FALSE(written) << kind_name(kind);
            EXPECT_EQ(written.error().stage, WriteStage::write);
            EXPECT_EQ(written.error().reason, "File too large (os error 27)");
            // The failure still names the temporary file, although the listing below must show
            // that it is gone.
            EXPECT_TRUE(is_temporary_name(written.error().at, dir)) << written.error().at;
            if (existing == ExistingFile::replace) {
                EXPECT_EQ(read(dir / target), "old") << kind_name(kind);
                EXPECT_EQ(names(), std::set<std::string>{target}) << kind_name(kind);
            } else {
                EXPECT_EQ(names(), std::set<std::string>{}) << kind_name(kind);
            }
        }
    }
}

TEST_F(AtomicWrite, AReaderSeesTheOldOrTheNewFileWholeNeverPartOfOne) {
    const std::string first(2 * 1024 * 1024, 'a');
    // The two contents differ in letter and in length, so a mixture, a truncated file and an empty
    // one all match neither.
    const std::string second(3 * 1024 * 1024 + 17, 'b');
    for (const NewFileKind kind : KINDS) {
        clear();
        // The file must exist before the reader starts, since a failed open counts as torn. That
        // also checks that the name does not vanish during a replacement.
        ASSERT_TRUE(write_file_atomically(dir / "doc.txt", first, ExistingFile::replace, kind));
        std::atomic<bool> writing{true};
        std::atomic<int> reads{0};
        std::atomic<int> torn{0};
        std::thread reader([&] {
            while (writing) {
                auto got = read(dir / "doc.txt");
                if (!got || (*got != first && *got != second)) {
                    ++torn;
                }
                ++reads;
            }
        });
        for (int i = 0; i < 30; ++i) {
            // EXPECT and not ASSERT: returning here would destroy a thread that is still joinable,
            // which terminates the process.
            EXPECT_TRUE(
                write_file_atomically(dir / "doc.txt", i % 2 == 0 ? second : first, ExistingFile::replace, kind));
        }
        writing = false;
        reader.join();
        // Without at least one read, a torn count of zero would prove nothing.
        EXPECT_GT(reads.load(), 0);
        EXPECT_EQ(torn.load(), 0) << kind_name(kind);
        // The last pass has i = 29, which is odd, so first was written last.
        EXPECT_EQ(read(dir / "doc.txt"), first);
        EXPECT_EQ(names(), std::set<std::string>{"doc.txt"}) << kind_name(kind);
    }
}

TEST_F(AtomicWrite, OfWritesRacingForANewNameThatMayNotReplaceExactlyOneTakesIt) {
    constexpr int WRITERS = 8;
    for (const NewFileKind kind : KINDS) {
        for (int round = 0; round < 10; ++round) {
            clear();
            std::vector<std::string> contents;
            for (int i = 0; i < WRITERS; ++i) {
                // Each writer has its own letter and length, from 262144 times 'a' to 262151 times
                // 'h', so the final file shows whose bytes it holds.
                contents.push_back(std::string(256 * 1024 + i, static_cast<char>('a' + i)));
            }
            // Sized up front and not resized later, so each thread can fill its own element
            // without a lock. The elements are read only after all the joins.
            std::vector<std::optional<std::expected<void, WriteFailure>>> outcomes(WRITERS);
            std::vector<std::thread> writers;
            for (int i = 0; i < WRITERS; ++i) {
                // i is captured by value because the loop changes it while the threads run.
                writers.emplace_back([&, i] {
                    outcomes[i] = write_file_atomically(dir / "doc.docx", contents[i], ExistingFile::keep, kind);
                });
            }
            for (auto& writer : writers) {
                writer.join();
            }
            std::optional<int> winner;
            for (int i = 0; i < WRITERS; ++i) {
                if (*outcomes[i]) {
                    EXPECT_FALSE(winner) << "two writes took the name";
                    winner = i;
                } else {
                    // The losers must fail at the place stage, not while creating or writing their
                    // own file.
                    EXPECT_EQ(outcomes[i]->error().stage, WriteStage::place);
                    EXPECT_EQ(outcomes[i]->error().reason, "File exists (os error 17)");
                }
            }
            // An optional holding 0 still counts as set, so writer 0 can win. The check must stop
            // the test, as *winner is read next.
            ASSERT_TRUE(winner) << kind_name(kind);
            EXPECT_EQ(read(dir / "doc.docx"), contents[*winner]) << kind_name(kind);
            EXPECT_EQ(names(), std::set<std::string>{"doc.docx"}) << kind_name(kind);
        }
    }
}

}  // namespace
}  // namespace penrook::platform
