/*
 * Turns the paths and contents the page names into checked reads and atomic saves. Paths are
 * resolved by the system first, and the resolved form is the key under which DocumentFiles keeps
 * the right to write. read_document and choose_document grant that right and write_document asks
 * for it, so a save succeeds only after one of them in the same run. The dialog functions start in
 * the folder DocumentFiles remembers and send the user's answer through the same reading or
 * resolving code as a path from the page. Failures come back as texts, and a failed step grants
 * nothing.
 */
#include "documents/document_files.hpp"

#include <array>

#include "documents/base64.hpp"
#include "lib/utf8.hpp"
#include "platform/files.hpp"

namespace penrook {
namespace {

namespace fs = std::filesystem;

// Lower case and without the dot, since they are compared exactly with what document_extension
// returns. A new type also needs a branch in content_for, a media type and an entry in the dialog
// filters, which keep lists of their own.
constexpr std::array<std::string_view, 4> OPENED_EXTENSIONS = {"html", "htm", "docx", "txt"};

// The path's components, without empty ones and "." (as "/a//./b/" is
// "/a/b"); ".." is kept, since resolving it is the system's work.
std::vector<std::string_view> components(std::string_view path) {
    // The parts are views into path, so its characters must live as long as the result.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The last part has no slash behind it, so its end is set to the size and start then moves one
    // past it, which ends the loop. For "/a/b" start runs 0, 1, 3, 5 and the parts are "a" and
    // "b". An empty path gives one empty part, which is dropped.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    return parts;
}

bool is_absolute(std::string_view path) {
    return fs::path(path).is_absolute();
}

// Only A to Z change, whatever the locale; the bytes of other UTF-8 characters stay as they are.
// "DOCX" becomes "docx".
std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

bool is_opened_extension(std::string_view extension) {
    for (auto known : OPENED_EXTENSIONS) {
        if (extension == known) {
            return true;
        }
    }
    return false;
}

// A file name on disk is a row of bytes and need not be UTF-8, but the page and the error texts
// get valid UTF-8.
std::string path_text(const fs::path& path) {
    return to_valid_utf8(path.native());
}

// Leaves text and data unset, so an answer made from this alone carries just the path and the
// name.
DocumentFile named(const fs::path& path) {
    DocumentFile file;
    file.native_path = path_text(path);
    file.name = to_valid_utf8(last_component(path.native()));
    return file;
}

// Quoted as an error text shows a path: backslashes and quotes escaped.
std::string quoted(const fs::path& path) {
    std::string text = "\"";
    for (char c : path_text(path)) {
        if (c == '\\' || c == '"') {
            text += '\\';
        }
        text += c;
    }
    return text + "\"";
}

// The bytes a save writes, by the extension of the path it names.
std::expected<std::string, std::string> content_for(std::string_view extension, const std::optional<std::string>& text,
                                                    const std::optional<std::string>& data) {
    // Exactly one kind of content may be given. An empty text still counts as given and saves an
    // empty file; only an unset one is missing.
    if (extension == "html" || extension == "htm" || extension == "txt") {
        if (!text || data) {
            return std::unexpected(std::string(CONTENT_MISMATCH));
        }
        return *text;
    }
    if (extension == "docx") {
        if (text || !data) {
            return std::unexpected(std::string(CONTENT_MISMATCH));
        }
        auto bytes = base64_decode(*data);
        if (!bytes) {
            return std::unexpected(bytes.error());
        }
        // A .docx file is a zip archive, and these four bytes begin its first entry. Data that
        // decodes to nothing fails here too, so an empty file cannot replace a Word document.
        if (!bytes->starts_with(std::string_view("PK\x03\x04", 4))) {
            return std::unexpected(std::string(DAMAGED_WORD));
        }
        return std::move(*bytes);
    }
    return std::unexpected(std::string(NOT_A_SAVE_TYPE));
}

// A failed save in the words of the page's commands: the temporary file
// that could not be made or written is named, a failed rename says so.
std::string save_failure_text(const platform::WriteFailure& failure) {
    switch (failure.stage) {
        case platform::WriteStage::create:
        case platform::WriteStage::write:
            return failure.reason + " at path " + quoted(failure.at);
        case platform::WriteStage::place:
            return "failed to persist temporary file: " + failure.reason;
        // Leaves the switch for the return below, which gives the reason without a path.
        case platform::WriteStage::target:
            break;
    }
    return failure.reason;
}

}  // namespace

// The right to write and the folder change under one lock, so another worker thread never sees one
// without the other. The path must already be canonical, as it is stored unchecked. Allowing it
// twice adds nothing to the set but still moves the folder.
void DocumentFiles::allow(const fs::path& canonical_path) {
    std::lock_guard lock(m_mutex);
    m_paths.insert(canonical_path);
    m_last_folder = canonical_path.parent_path();
}

// Another spelling of an allowed file, or a link to it, is not found; callers resolve the path
// first.
bool DocumentFiles::allows(const fs::path& canonical_path) const {
    std::lock_guard lock(m_mutex);
    return m_paths.contains(canonical_path);
}

// Moves the folder without granting anything, which lets the PDF export use it for files the page
// may not write.
void DocumentFiles::used(const fs::path& canonical_path) {
    std::lock_guard lock(m_mutex);
    m_last_folder = canonical_path.parent_path();
}

// Returns a copy made under the lock, since another thread may change the folder right afterwards.
fs::path DocumentFiles::last_folder() const {
    std::lock_guard lock(m_mutex);
    return m_last_folder;
}

platform::Json to_json(const DocumentFile& file) {
    platform::Json json{{"nativePath", file.native_path}, {"name", file.name}};
    // Tests whether text is set, not whether it has characters: an empty document answers with an
    // empty "text" field.
    if (file.text) {
        json["text"] = *file.text;
    }
    if (file.data) {
        json["data"] = *file.data;
    }
    return json;
}

// "/a/b/" gives "b", while "/" and "/a/.." give the empty string, because neither ends in a name.
std::string last_component(std::string_view path) {
    auto parts = components(path);
    if (parts.empty() || parts.back() == "..") {
        return {};
    }
    return std::string(parts.back());
}

// Every extension but docx and txt counts as HTML, which covers html and htm.
std::string document_media_type(std::string_view path) {
    const std::string extension = document_extension(path);
    if (extension == "docx") {
        return "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
    }
    if (extension == "txt") {
        return "text/plain";
    }
    return "text/html";
}

std::optional<std::string> extension_of(std::string_view path) {
    // Looking only at the last component keeps a dot in a folder's name out of it:
    // "/notes.d/readme" has no extension, "a.tar.gz" has "gz".
    std::string name = last_component(path);
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return std::nullopt;
    }
    return name.substr(dot + 1);
}

std::string document_extension(std::string_view path) {
    // No extension and an empty one, as in "name.", both become "", which no list of known types
    // contains.
    return ascii_lower(extension_of(path).value_or(""));
}

std::expected<fs::path, std::string> resolve_document_path(std::string_view path) {
    if (!is_absolute(path)) {
        return std::unexpected(std::string(PATH_NOT_ABSOLUTE));
    }
    auto parts = components(path);
    if (parts.empty()) {
        return std::unexpected(std::string(NO_PARENT_FOLDER));
    }
    fs::path parent = "/";
    // Takes all parts but the last. "/home//u/./x.html" gives the folder "/home/u", and "/x.html"
    // leaves it at "/".
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        parent /= fs::path(std::string(parts[i]));
    }
    // Only the folder is resolved, because the file may not exist yet. A link in the last
    // component is therefore not followed, whereas read_document resolves the whole path; the page
    // should save under the native_path it was given.
    auto canonical_parent = platform::canonical_path(parent);
    if (!canonical_parent) {
        return std::unexpected(canonical_parent.error());
    }
    if (parts.back() == "..") {
        return std::unexpected(std::string(NO_FILENAME));
    }
    return *canonical_parent / fs::path(std::string(parts.back()));
}

std::expected<DocumentFile, std::string> read_document(DocumentFiles& files, std::string_view path) {
    if (!is_absolute(path)) {
        return std::unexpected(std::string(PATH_NOT_ABSOLUTE));
    }
    // The type is settled from the path as named, before the file is touched, and later decides
    // between text and base64.
    const std::string extension = document_extension(path);
    if (!is_opened_extension(extension)) {
        return std::unexpected(std::string(NOT_A_DOCUMENT));
    }
    // Links are followed here, so the right to write is given to the real file and the answer
    // names that one.
    auto canonical = platform::canonical_path(fs::path(path));
    if (!canonical) {
        return std::unexpected(canonical.error());
    }
    auto bytes = platform::read_whole_file(*canonical);
    if (!bytes) {
        // A device or pipe given a document's name is no document.
        return std::unexpected(bytes.error().not_a_file ? std::string(NOT_A_DOCUMENT) : bytes.error().text);
    }
    DocumentFile answer = named(*canonical);
    if (extension == "docx") {
        answer.data = base64_encode(*bytes);
    } else {
        // Refused rather than repaired: a repaired text saved later would overwrite the file's
        // original bytes.
        if (!is_valid_utf8(*bytes)) {
            return std::unexpected(std::string(NOT_UTF8));
        }
        answer.text = std::move(*bytes);
    }
    // Comes last, so a file that could not be read or decoded does not become writable.
    files.allow(*canonical);
    return answer;
}

std::expected<DocumentFile, std::string> write_document(DocumentFiles& files, std::string_view path,
                                                        const std::optional<std::string>& text,
                                                        const std::optional<std::string>& data) {
    // Content and type are compared before the disk is touched, so a mismatch is reported even for
    // a path that could not be saved to.
    auto bytes = content_for(document_extension(path), text, data);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    auto target = resolve_document_path(path);
    if (!target) {
        return std::unexpected(target.error());
    }
    if (!is_opened_extension(document_extension(target->native()))) {
        return std::unexpected(std::string(NOT_A_SAVE_TYPE));
    }
    // Works because choose_document resolves paths the same way: with "/home/u/a.html" chosen, a
    // save to "/home/u/./a.html" arrives at the same key.
    if (!files.allows(*target)) {
        return std::unexpected(std::string(NOT_CHOSEN));
    }
    if (auto replaced = platform::write_file_atomically(*target, *bytes, platform::ExistingFile::replace); !replaced) {
        return std::unexpected(save_failure_text(replaced.error()));
    }
    files.used(*target);
    return named(*target);
}

platform::FileDialogOptions open_dialog_options(std::string owner_window) {
    return {.title = "Open document",
            .owner_window = std::move(owner_window),
            .filters = {{"Documents", {"html", "htm", "docx", "txt"}}},
            .suggested_name = {}};
}

platform::FileDialogOptions save_dialog_options(std::string owner_window, std::string_view suggested_name) {
    const platform::FileFilter html{"HTML document", {"html", "htm"}};
    const platform::FileFilter word{"Word document", {"docx"}};
    const platform::FileFilter text{"Plain text", {"txt"}};
    const std::string extension = document_extension(suggested_name);
    std::vector<platform::FileFilter> filters;
    // All three types are offered in each case; only the order changes, with the suggested one
    // first. "report.docx" gives Word, HTML, text.
    if (extension == "docx") {
        filters = {word, html, text};
    } else if (extension == "txt") {
        filters = {text, word, html};
    } else {
        filters = {html, word, text};
    }
    return {.title = "Save As",
            .owner_window = std::move(owner_window),
            .filters = std::move(filters),
            .suggested_name = last_component(suggested_name)};
}

std::string with_default_extension(std::string path, std::string_view extension) {
    // An empty extension counts as one, so "name." stays as it is. So does "report.v2", whose
    // extension is "v2".
    if (extension_of(path)) {
        return path;
    }
    // The dialog may hand back a folder-like path ending in a slash: the
    // extension belongs to the last component.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    // With "html", "/a/b//" has become "/a/b" by now and ends as "/a/b.html".
    return path + "." + std::string(extension);
}

std::expected<std::optional<DocumentFile>, std::string> pick_document(DocumentFiles& files, const FileDialog& dialog,
                                                                      std::string owner_window) {
    auto options = open_dialog_options(std::move(owner_window));
    options.folder = files.last_folder().native();
    auto chosen = dialog(options);
    if (!chosen) {
        return std::unexpected(chosen.error());
    }
    if (!*chosen) {
        return std::nullopt;
    }
    // The dialog's answer gets the same checks as a path from the page, since a dialog filter does
    // not prove the type.
    auto read = read_document(files, **chosen);
    if (!read) {
        return std::unexpected(read.error());
    }
    return std::move(*read);
}

std::expected<std::optional<DocumentFile>, std::string> choose_document(DocumentFiles& files, const FileDialog& dialog,
                                                                        std::string owner_window,
                                                                        std::string_view suggested_name) {
    auto options = save_dialog_options(std::move(owner_window), suggested_name);
    options.folder = files.last_folder().native();
    auto chosen = dialog(options);
    if (!chosen) {
        return std::unexpected(chosen.error());
    }
    if (!*chosen) {
        return std::nullopt;
    }
    // Only docx and txt are carried over; any other suggestion, htm included, falls back to html.
    // With "notes.txt" suggested, a typed "plan" becomes "plan.txt".
    const std::string suggested = document_extension(suggested_name);
    auto target = resolve_document_path(
        with_default_extension(std::move(**chosen), suggested == "docx" || suggested == "txt" ? suggested : "html"));
    if (!target) {
        return std::unexpected(target.error());
    }
    // The right goes to the path with its extension already added, which is the one the page gets
    // back and saves to. Nothing is written yet.
    files.allow(*target);
    return named(*target);
}

}  // namespace penrook
