// The document file service against real files in a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "documents/base64.hpp"
#include "documents/document_files.hpp"

namespace penrook {
namespace {

namespace fs = std::filesystem;

// Each test that needs files puts them in a TempFolder and calls the document functions with a
// DocumentFiles object, which remembers the paths that may be written. Reading a file, choosing a
// save target or calling allow adds a path, and write_document refuses a resolved path that was
// not added. ScriptedDialog plays the user at the dialogs. Failures come back as values, so the
// tests compare error texts, which also show which check spoke first. The folder's own path is
// made canonical, because the service answers with resolved paths and the tests compare them as
// strings.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string and not a literal.
        std::string pattern = (fs::temp_directory_path() / "penrook-documents-XXXXXX").string();
        m_path = fs::path(mkdtemp(pattern.data()));
        m_path = fs::canonical(m_path);
    }
    // Gives the owner's permissions back before deleting, since a test may have taken away the
    // write permission that removing entries needs. The error_code overloads keep file system
    // errors from being thrown out of the destructor.
    ~TempFolder() {
        std::error_code ignored;
        fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }
    // Joins without normalising, so a name such as "real/./new.txt" reaches the code under test
    // with its dots intact.
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }
    // Sorted because a directory iterator gives entries in no fixed order. Names with a leading
    // dot are included, so a forgotten .tmp file makes a comparison fail; subfolders are listed
    // but not entered.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(m_path)) {
            found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    fs::path m_path;
};

// The stream is a temporary, so the file is flushed and closed when the statement ends and the
// next line of a test can read it.
void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened gives an empty string, the same as an empty file, so a test that
// expects "" does not prove that the file exists.
std::string read_file(const std::string& path) {
    std::stringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

// The lengths are given because the second part starts with a NUL, where a plain C string would
// end. The result is 13 bytes: the four-byte opening that a Word file must have to be saved, then
// bytes that are not valid UTF-8.
const std::string ZIP_BYTES = std::string("PK\x03\x04", 4) + std::string("\x00\x01\x02\xff rest", 9);

TEST(DocumentFiles, ExtensionsFollowTheLastComponent) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/a/report.docx", "docx"}, {"/a/REPORT.DOCX", "docx"}, {"/a/page.Htm", "htm"},  {"/a/archive.tar.TXT", "txt"},
        {"/a/.profile", ""},        {"/a/name.", ""},           {"/a/..", ""},           {"/a/noext", ""},
        {"/a.b/noext", ""},         {"/a/b.html/", "html"},     {"relative.txt", "txt"}, {"", ""},
    };
    // The last dot of the last component decides, and the answer is in lower case: archive.tar.TXT
    // gives txt. A leading dot starts a hidden name, not an extension, a dot in a folder's name
    // does not count, and a trailing slash is ignored.
    for (const auto& [path, extension] : cases) {
        EXPECT_EQ(document_extension(path), extension) << path;
    }
    // A trailing dot is an extension, just an empty one.
    EXPECT_EQ(extension_of("/a/name."), std::optional<std::string>(""));
    // No extension at all is nullopt, unlike the empty one above. document_extension turns both
    // into "", but a save target depends on the difference: "typed" gets an extension added and
    // "typed." does not.
    EXPECT_EQ(extension_of("/a/.profile"), std::nullopt);
    EXPECT_EQ(extension_of("/a/.."), std::nullopt);
}

TEST(DocumentFiles, ResolvingASaveTarget) {
    TempFolder temp;
    fs::create_directory(temp.path() / "real");
    fs::create_directory_symlink(temp.path() / "real", temp.path() / "link");
    const std::string real = (temp.path() / "real").string();
    struct Case {
        std::string path;
        std::string answer;  // "" when an error is expected
        std::string error;
    };
    // The parent folder must exist and is resolved through links, while the file itself may be
    // new: link/doc.html becomes real/doc.html although no such file is there. A path ending in
    // ".." has no filename to keep.
    const std::vector<Case> cases = {
        {"relative/doc.html", "", "The document path must be absolute."},
        {"/", "", "The document needs a parent folder."},
        {"//", "", "The document needs a parent folder."},
        {temp / "link/doc.html", real + "/doc.html", ""},
        {temp / "real/./new.txt", real + "/new.txt", ""},
        {temp / "link/../real/x.docx", real + "/x.docx", ""},
        {temp / "real/..", "", "The document needs a filename."},
        {temp / "missing/doc.html", "", "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        auto resolved = resolve_document_path(c.path);
        if (c.answer.empty()) {
            ASSERT_FALSE(resolved) << c.path;
            EXPECT_EQ(resolved.error(), c.error) << c.path;
        } else {
            // The message after << is evaluated when the assertion fails, and then there is an
            // error to read; calling error() on a success would be undefined.
            ASSERT_TRUE(resolved) << c.path << ": " << resolved.error();
            EXPECT_EQ(resolved->string(), c.answer) << c.path;
        }
    }
}

TEST(DocumentFiles, ReadingByExtensionAndContent) {
    TempFolder temp;
    const std::string bom_text = "\xEF\xBB\xBFline one\r\nline two\n";
    // Starts with a byte order mark and mixes both line endings. The text must come back with all
    // of it, so reading may not strip or convert anything.
    write_file(temp / "plain.txt", bom_text);
    write_file(temp / "Page.Htm", "<p>caf\xC3\xA9</p>");
    // The byte E9 opens a three-byte sequence in UTF-8, and here the file ends after it, so the
    // text is not valid.
    write_file(temp / "latin1.txt", "caf\xE9");
    write_file(temp / "Report.DOCX", ZIP_BYTES);
    write_file(temp / "notes.pdf", "%PDF");
    // The name passes the extension check, so the refusal has to come from the file system: error
    // 21, not the message about document types.
    fs::create_directory(temp.path() / "folder.html");
    // Neither a device nor a pipe is read: either could go on for ever.
    fs::create_symlink("/dev/zero", temp.path() / "zero.txt");
    ASSERT_EQ(mkfifo((temp / "pipe.html").c_str(), 0600), 0);

    struct Case {
        std::string path;
        std::optional<std::string> text;
        std::optional<std::string> data;
        std::string error;
    };
    const std::vector<Case> cases = {
        {temp / "plain.txt", bom_text, std::nullopt, ""},
        {temp / "Page.Htm", "<p>caf\xC3\xA9</p>", std::nullopt, ""},
        {temp / "Report.DOCX", std::nullopt, base64_encode(ZIP_BYTES), ""},
        {temp / "latin1.txt", std::nullopt, std::nullopt, "stream did not contain valid UTF-8"},
        {temp / "notes.pdf", std::nullopt, std::nullopt, "Open an HTML, Word or plain-text document."},
        {"plain.txt", std::nullopt, std::nullopt, "The document path must be absolute."},
        {temp / "absent.html", std::nullopt, std::nullopt, "No such file or directory (os error 2)"},
        {temp / "folder.html", std::nullopt, std::nullopt, "Is a directory (os error 21)"},
        {temp / "zero.txt", std::nullopt, std::nullopt, "Open an HTML, Word or plain-text document."},
        {temp / "pipe.html", std::nullopt, std::nullopt, "Open an HTML, Word or plain-text document."},
    };
    for (const auto& c : cases) {
        // A new object for each row, so that allows() below reflects this one read and not an
        // earlier row.
        DocumentFiles files;
        auto read = read_document(files, c.path);
        if (!c.error.empty()) {
            ASSERT_FALSE(read) << c.path;
            EXPECT_EQ(read.error(), c.error) << c.path;
            // A failed read must not open the way to a write: the path is registered after
            // success, not on the attempt.
            EXPECT_FALSE(files.allows(c.path)) << c.path;
            continue;
        }
        ASSERT_TRUE(read) << c.path << ": " << read.error();
        EXPECT_EQ(read->native_path, c.path);
        EXPECT_EQ(read->name, fs::path(c.path).filename().string());
        EXPECT_EQ(read->text, c.text) << c.path;
        EXPECT_EQ(read->data, c.data) << c.path;
        EXPECT_TRUE(files.allows(c.path)) << c.path;
        // Absent fields are left out of the answer, not null.
        auto json = to_json(*read);
        EXPECT_EQ(json.contains("text"), c.text.has_value());
        EXPECT_EQ(json.contains("data"), c.data.has_value());
    }
}

TEST(DocumentFiles, ALargeWordFileComesBackByteForByte) {
    TempFolder temp;
    std::string bytes = ZIP_BYTES;
    // Adds 3,145,735 bytes to the 13 of ZIP_BYTES. The total of 3,145,748 leaves a remainder of 2
    // when divided by 3, so the base64 text ends in padding. As 131 is odd, i * 131 % 256 runs
    // through all 256 byte values, and the largest product, about 412 million, still fits an int.
    for (int i = 0; i < 3 * 1024 * 1024 + 7; ++i) {
        bytes += static_cast<char>(i * 131 % 256);
    }
    write_file(temp / "big.docx", bytes);
    DocumentFiles files;
    auto read = read_document(files, temp / "big.docx");
    ASSERT_TRUE(read);
    EXPECT_EQ(base64_decode(*read->data), bytes);
}

TEST(DocumentFiles, AFileReadThroughALinkIsAnsweredAndWritableInItsResolvedForm) {
    TempFolder temp;
    write_file(temp / "target.html", "<p>old</p>");
    fs::create_symlink(temp.path() / "target.html", temp.path() / "alias.html");
    DocumentFiles files;
    auto read = read_document(files, temp / "alias.html");
    ASSERT_TRUE(read);
    // The answer names the target, not the link, and it is this resolved path that the read has
    // registered for writing.
    EXPECT_EQ(read->native_path, temp / "target.html");
    EXPECT_EQ(read->name, "target.html");
    auto written = write_document(files, read->native_path, std::string("<p>new</p>"), std::nullopt);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(read_file(temp / "target.html"), "<p>new</p>");
    // A save replaces its target by a rename. Had it gone to the alias, the link itself would have
    // become a regular file and target.html would have kept the old text.
    EXPECT_TRUE(fs::is_symlink(temp.path() / "alias.html"));
}

TEST(DocumentFiles, OnlyFilesReadOrChosenInThisRunMayBeWritten) {
    TempFolder temp;
    write_file(temp / "kept.txt", "original");
    DocumentFiles files;
    // The file exists and could be written by this user; it is refused because this DocumentFiles
    // object has not seen it yet.
    auto refused = write_document(files, temp / "kept.txt", std::string("changed"), std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Choose the document with Open or Save As before saving to it.");
    EXPECT_EQ(read_file(temp / "kept.txt"), "original");

    ASSERT_TRUE(read_document(files, temp / "kept.txt"));
    auto saved = write_document(files, temp / "kept.txt", std::string("changed"), std::nullopt);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->native_path, temp / "kept.txt");
    EXPECT_EQ(saved->name, "kept.txt");
    // The answer to a save carries the path and name, without echoing the content back.
    EXPECT_FALSE(saved->text);
    EXPECT_EQ(read_file(temp / "kept.txt"), "changed");
    EXPECT_EQ(temp.names(), std::vector<std::string>{"kept.txt"});

    // The same file named another way, through a link to its folder, is
    // the same canonical path; a sibling is not.
    fs::create_directory_symlink(temp.path(), temp.path() / "here");
    EXPECT_TRUE(write_document(files, temp / "here/kept.txt", std::string("again"), std::nullopt));
    auto sibling = write_document(files, temp / "other.txt", std::string("x"), std::nullopt);
    ASSERT_FALSE(sibling);
    EXPECT_EQ(sibling.error(), "Choose the document with Open or Save As before saving to it.");
    // Case matters in paths: KEPT.txt is another file.
    auto other_case = write_document(files, temp / "KEPT.txt", std::string("x"), std::nullopt);
    ASSERT_FALSE(other_case);
    EXPECT_EQ(other_case.error(), "Choose the document with Open or Save As before saving to it.");
}

TEST(DocumentFiles, SaveContentRulesInOrder) {
    TempFolder temp;
    DocumentFiles files;
    // a.pdf is registered too, so its refusal below is due to its type and not to a missing
    // choice. a.docx and a.html are not registered, as case matters, so the content errors
    // expected for them show that content is checked before permission.
    for (const char* name : {"a.txt", "a.HTML", "a.htm", "a.Docx", "a.pdf"}) {
        files.allow(temp.path() / name);
    }
    const std::string zip64 = base64_encode(ZIP_BYTES);
    struct Case {
        std::string path;
        std::optional<std::string> text;
        std::optional<std::string> data;
        std::string error;  // "" when the save succeeds
    };
    // The rows pin the order of the checks: the extension and kind of content, then the decoding
    // and opening bytes of Word data, then the path and its folder, and last whether the file was
    // chosen. So "/" is refused for its type, not for its lack of a parent, and gone/a.txt for its
    // folder although it was not registered. In the damaged base64, "*" is character 42 and stands
    // at offset 4, after "UEsD".
    const std::vector<Case> cases = {
        {temp / "a.txt", "caf\xC3\xA9", std::nullopt, ""},
        {temp / "a.HTML", "<p></p>", std::nullopt, ""},
        {temp / "a.htm", "", std::nullopt, ""},
        {temp / "a.Docx", std::nullopt, zip64, ""},
        {temp / "a.docx", "text", std::nullopt, "The document content does not match its file type."},
        {temp / "a.txt", std::nullopt, zip64, "The document content does not match its file type."},
        {temp / "a.txt", "x", zip64, "The document content does not match its file type."},
        {temp / "a.html", std::nullopt, std::nullopt, "The document content does not match its file type."},
        {temp / "a.docx", std::nullopt, base64_encode("PKx"), "The Word document to save is damaged."},
        {temp / "a.docx", std::nullopt, base64_encode("PK\x03"), "The Word document to save is damaged."},
        {temp / "a.docx", std::nullopt, "UEsD*A==", "Invalid symbol 42, offset 4."},
        {temp / "a.pdf", "x", std::nullopt, "Save the document as a .txt, .html, .htm or .docx file."},
        {temp / "noext", "x", std::nullopt, "Save the document as a .txt, .html, .htm or .docx file."},
        // Content is judged before the path: a wrong kind of content for a
        // relative path says so first.
        {"rel.docx", "x", std::nullopt, "The document content does not match its file type."},
        {"rel.txt", "x", std::nullopt, "The document path must be absolute."},
        {"/", "x", std::nullopt, "Save the document as a .txt, .html, .htm or .docx file."},
        {temp / "gone/a.txt", "x", std::nullopt, "No such file or directory (os error 2)"},
        {temp / "b.txt", "x", std::nullopt, "Choose the document with Open or Save As before saving to it."},
    };
    for (const auto& c : cases) {
        auto written = write_document(files, c.path, c.text, c.data);
        if (c.error.empty()) {
            ASSERT_TRUE(written) << c.path << ": " << written.error();
            // A row without text saved the base64 form of ZIP_BYTES, so the file must hold the
            // decoded bytes.
            EXPECT_EQ(read_file(c.path), c.text ? *c.text : ZIP_BYTES) << c.path;
        } else {
            ASSERT_FALSE(written) << c.path;
            EXPECT_EQ(written.error(), c.error) << c.path;
        }
    }
    // Nothing but the saved files: no temporary file stayed behind.
    EXPECT_EQ(temp.names(), (std::vector<std::string>{"a.Docx", "a.HTML", "a.htm", "a.txt"}));
}

TEST(DocumentFiles, AFailedRenameLeavesTheTargetAndNoTemporaryFile) {
    TempFolder temp;
    // The target is a folder with something in it: the rename onto it fails.
    fs::create_directory(temp.path() / "doc.txt");
    write_file(temp / "doc.txt/inside", "keep me");
    DocumentFiles files;
    files.allow(temp.path() / "doc.txt");
    auto written = write_document(files, temp / "doc.txt", std::string("new"), std::nullopt);
    ASSERT_FALSE(written);
    // The prefix belongs to the last step, so the temporary file had been created by then; the
    // check of names below shows that it was removed again.
    EXPECT_EQ(written.error(), "failed to persist temporary file: Is a directory (os error 21)");
    EXPECT_EQ(read_file(temp / "doc.txt/inside"), "keep me");
    EXPECT_EQ(temp.names(), std::vector<std::string>{"doc.txt"});
}

TEST(DocumentFiles, AFolderThatCannotBeWrittenKeepsTheOldFile) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind the superuser";
    }
    TempFolder temp;
    write_file(temp / "locked.html", "old");
    DocumentFiles files;
    ASSERT_TRUE(read_document(files, temp / "locked.html"));
    // Creating a file needs write permission on the folder, while locked.html itself stays
    // writable. The error below therefore shows that a save starts with a new file beside the
    // target and does not overwrite the old one in place.
    fs::permissions(temp.path(), fs::perms::owner_write, fs::perm_options::remove);
    auto written = write_document(files, temp / "locked.html", std::string("new"), std::nullopt);
    // Given back before the first check, so that an ASSERT that returns early does not leave the
    // folder locked.
    fs::permissions(temp.path(), fs::perms::owner_write, fs::perm_options::add);
    ASSERT_FALSE(written);
    EXPECT_TRUE(std::regex_match(written.error(), std::regex("Permission denied \\(os error 13\\) at path \"" +
                                                             temp.path().string() + "/\\.tmp[A-Za-z0-9]{6}\"")))
        << written.error();
    EXPECT_EQ(read_file(temp / "locked.html"), "old");
    EXPECT_EQ(temp.names(), std::vector<std::string>{"locked.html"});
}

TEST(DocumentFiles, AFolderWhereNoFileCanBeCreatedNamesTheTemporaryFile) {
    // The system's process folder takes no new files, whoever asks.
    DocumentFiles files;
    // Registered directly, since there is no such file to read first. The permission check passes
    // and the save gets as far as creating its temporary file.
    files.allow("/proc/penrook-save.txt");
    auto written = write_document(files, "/proc/penrook-save.txt", std::string("new"), std::nullopt);
    ASSERT_FALSE(written);
    EXPECT_TRUE(std::regex_match(written.error(),
                                 std::regex(".+ \\(os error [0-9]+\\) at path \"/proc/\\.tmp[A-Za-z0-9]{6}\"")))
        << written.error();
    EXPECT_FALSE(fs::exists("/proc/penrook-save.txt"));
}

TEST(DocumentFiles, ASaveKeepsTheFilesPermissions) {
    TempFolder temp;
    write_file(temp / "shared.txt", "old");
    // With the common umask of 022 a new file would get 0644, and mkstemp makes its files 0600. As
    // 0640 is neither, it has to be carried over from the old file to the one that replaces it.
    fs::permissions(temp.path() / "shared.txt", fs::perms(0640));
    DocumentFiles files;
    ASSERT_TRUE(read_document(files, temp / "shared.txt"));
    ASSERT_TRUE(write_document(files, temp / "shared.txt", std::string("new"), std::nullopt));
    EXPECT_EQ(fs::status(temp.path() / "shared.txt").permissions(), fs::perms(0640));
}

// A stand-in for the user at a native dialog: answers in turn and keeps
// what each dialog showed.
struct ScriptedDialog {
    std::vector<std::optional<std::string>> answers;
    std::vector<platform::FileDialogOptions> shown;
    // The function returned keeps a pointer to this object, so the object must outlive it. Several
    // calls of dialog() share one queue of answers and one record of what was shown.
    FileDialog dialog() {
        return [this](const platform::FileDialogOptions& options) {
            shown.push_back(options);
            // front() on an empty vector is undefined, so a test must supply at least as many
            // answers as it opens dialogs.
            auto answer = answers.front();
            answers.erase(answers.begin());
            // A nullopt answer is wrapped as a success: the user cancelled, which is not an error.
            return std::expected<std::optional<std::string>, std::string>(answer);
        };
    }
};

std::vector<std::string> filter_names(const platform::FileDialogOptions& options) {
    std::vector<std::string> names;
    for (const auto& filter : options.filters) {
        names.push_back(filter.name);
    }
    return names;
}

TEST(DocumentFiles, TheSaveDialogOrdersItsFiltersByTheSuggestedName) {
    // The filters stand in the order Word, HTML, plain text, and the one that fits the suggested
    // name moves to the front: notes.txt gives plain text, Word, HTML. A name with no extension,
    // or no name, counts as HTML.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"Report.DOCX", {"Word document", "HTML document", "Plain text"}},
        {"notes.txt", {"Plain text", "Word document", "HTML document"}},
        {"page.html", {"HTML document", "Word document", "Plain text"}},
        {"", {"HTML document", "Word document", "Plain text"}},
        {"Untitled", {"HTML document", "Word document", "Plain text"}},
    };
    for (const auto& [suggested, names] : cases) {
        auto options = save_dialog_options("main", suggested);
        EXPECT_EQ(options.title, "Save As");
        EXPECT_EQ(options.owner_window, "main");
        EXPECT_EQ(filter_names(options), names) << suggested;
    }
    // A suggested name may arrive as a full path; the dialog is given its last component alone.
    EXPECT_EQ(save_dialog_options("main", "/home/ann/old/letter.html").suggested_name, "letter.html");
    EXPECT_EQ(save_dialog_options("main", "").suggested_name, "");
    auto html = save_dialog_options("main", "x.html").filters[0];
    EXPECT_EQ(html.extensions, (std::vector<std::string>{"html", "htm"}));
    auto open = open_dialog_options("main");
    EXPECT_EQ(open.title, "Open document");
    ASSERT_EQ(open.filters.size(), 1u);
    EXPECT_EQ(open.filters[0].name, "Documents");
    EXPECT_EQ(open.filters[0].extensions, (std::vector<std::string>{"html", "htm", "docx", "txt"}));
}

TEST(DocumentFiles, ChoosingASaveTarget) {
    TempFolder temp;
    struct Case {
        std::string suggested;
        std::optional<std::string> chosen;
        std::optional<std::string> answer;  // nullopt: cancelled
    };
    // A typed name without an extension takes that of the suggested name in lower case, so
    // page.HTML turns "typed" into typed.html, and html is the fallback. A name that already has
    // one is kept, even the empty one of "typed." or an unsupported .pdf.
    const std::vector<Case> cases = {
        {"notes.txt", temp / "typed", temp / "typed.txt"},  {"Report.docx", temp / "typed", temp / "typed.docx"},
        {"page.HTML", temp / "typed", temp / "typed.html"}, {"", temp / "typed", temp / "typed.html"},
        {"notes.txt", temp / "typed.", temp / "typed."},    {"notes.txt", temp / "typed.pdf", temp / "typed.pdf"},
        {"notes.txt", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        DocumentFiles files;
        ScriptedDialog user{{c.chosen}, {}};
        auto chosen = choose_document(files, user.dialog(), "main", c.suggested);
        ASSERT_TRUE(chosen) << chosen.error();
        // Two layers: the outer value says that the dialog worked, the inner one whether the user
        // chose something.
        ASSERT_EQ(chosen->has_value(), c.answer.has_value());
        if (c.answer) {
            EXPECT_EQ((*chosen)->native_path, *c.answer);
            EXPECT_FALSE((*chosen)->text);
            EXPECT_FALSE((*chosen)->data);
            // The path is registered with the added extension, as the later save will name it, and
            // before such a file exists.
            EXPECT_TRUE(files.allows(*c.answer));
        }
    }
    // The .pdf is registered, and its save refused by type.
    DocumentFiles files;
    ScriptedDialog user{{temp / "typed.pdf"}, {}};
    ASSERT_TRUE(choose_document(files, user.dialog(), "main", "notes.txt"));
    auto refused = write_document(files, temp / "typed.pdf", std::string("x"), std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Save the document as a .txt, .html, .htm or .docx file.");
    // A chosen name in a missing folder is the resolver's error.
    ScriptedDialog lost{{temp / "missing/a.txt"}, {}};
    auto missing = choose_document(files, lost.dialog(), "main", "a.txt");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(DocumentFiles, PickingReadsTheChosenFile) {
    TempFolder temp;
    write_file(temp / "doc.html", "<p>hi</p>");
    // The byte FF cannot occur in UTF-8, so picking this file ends in the reader's error, passed
    // on unchanged.
    write_file(temp / "bad.txt", "\xff");
    DocumentFiles files;
    ScriptedDialog user{{temp / "doc.html", std::nullopt, temp / "bad.txt"}, {}};
    auto picked = pick_document(files, user.dialog(), "main");
    ASSERT_TRUE(picked && *picked);
    EXPECT_EQ((*picked)->text, "<p>hi</p>");
    EXPECT_TRUE(files.allows(temp / "doc.html"));
    auto cancelled = pick_document(files, user.dialog(), "main");
    ASSERT_TRUE(cancelled);
    EXPECT_FALSE(*cancelled);
    auto bad = pick_document(files, user.dialog(), "main");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "stream did not contain valid UTF-8");
    EXPECT_EQ(user.shown[0].title, "Open document");
}

TEST(DocumentFiles, DialogsStartInTheFolderOfTheFileLastReadChosenOrWritten) {
    TempFolder temp;
    fs::create_directory(temp.path() / "a");
    fs::create_directory(temp.path() / "b");
    write_file(temp / "a/doc.html", "<p>hi</p>");
    DocumentFiles files;
    // Five dialogs follow, and each records its start folder before its answer takes effect. The
    // third is still shown in a and answers b/new.txt, so the fourth starts in b; cancelled
    // dialogs change nothing.
    ScriptedDialog user{{std::nullopt, std::nullopt, temp / "b/new.txt", std::nullopt, std::nullopt}, {}};
    ASSERT_TRUE(pick_document(files, user.dialog(), "main"));
    ASSERT_TRUE(read_document(files, temp / "a/doc.html"));
    ASSERT_TRUE(pick_document(files, user.dialog(), "main"));
    ASSERT_TRUE(choose_document(files, user.dialog(), "main", "new.txt"));
    ASSERT_TRUE(pick_document(files, user.dialog(), "main"));
    // Allowed because the file was read above. Writing moves the start folder back from b to a,
    // which the last dialog shows.
    ASSERT_TRUE(write_document(files, temp / "a/doc.html", std::string("<p>new</p>"), std::nullopt));
    ASSERT_TRUE(choose_document(files, user.dialog(), "main", "doc.html"));
    std::vector<std::string> folders;
    for (const auto& shown : user.shown) {
        folders.push_back(shown.folder);
    }
    // Nothing yet (the shell's default), the read file's, the chosen one's, the written one's.
    EXPECT_EQ(folders, (std::vector<std::string>{"", temp / "a", temp / "a", temp / "b", temp / "a"}));
}

TEST(DocumentFiles, MediaTypesByExtension) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/d/a.html", "text/html"},
        {"/d/a.HTM", "text/html"},
        {"/d/a.txt", "text/plain"},
        {"/d/a.Docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    };
    // The case of the extension does not matter here either: .HTM and .Docx give the same types as
    // their lower-case forms.
    for (const auto& [path, type] : cases) {
        EXPECT_EQ(document_media_type(path), type) << path;
    }
}

}  // namespace
}  // namespace penrook
