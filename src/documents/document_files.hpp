// Document files read, chosen and written for the page. The page never
// touches the file system; it names paths, and may overwrite only files it
// read or the user chose in this run (DocumentFiles). HTML and text travel
// as UTF-8 text, Word documents as base64 of their bytes.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.hpp"

namespace penrook {

// The paths the page may write: files it read or the user chose in this run.
// Stored canonical and compared exactly; nothing is ever removed. Also where
// the user works: the folder of the file last read, chosen or written, in
// which the next Open or Save As dialog starts.
class DocumentFiles {
public:
    // Writable from now on; the dialogs start in its folder.
    void allow(const std::filesystem::path& canonical_path);
    bool allows(const std::filesystem::path& canonical_path) const;
    // Written: the dialogs start in its folder.
    void used(const std::filesystem::path& canonical_path);
    // Empty until a file was read, chosen or written.
    std::filesystem::path last_folder() const;

private:
    mutable std::mutex m_mutex;
    std::set<std::filesystem::path> m_paths;
    std::filesystem::path m_last_folder;
};

// The answer of every successful file command.
struct DocumentFile {
    std::string native_path;
    std::string name;
    std::optional<std::string> text;  // reads of .html, .htm and .txt
    std::optional<std::string> data;  // reads of .docx, as base64
};

// {nativePath, name, text?, data?}: absent fields are left out.
platform::Json to_json(const DocumentFile& file);

inline constexpr const char* PATH_NOT_ABSOLUTE = "The document path must be absolute.";
inline constexpr const char* NO_PARENT_FOLDER = "The document needs a parent folder.";
inline constexpr const char* NO_FILENAME = "The document needs a filename.";
inline constexpr const char* NOT_A_DOCUMENT = "Open an HTML, Word or plain-text document.";
inline constexpr const char* CONTENT_MISMATCH = "The document content does not match its file type.";
inline constexpr const char* DAMAGED_WORD = "The Word document to save is damaged.";
inline constexpr const char* NOT_A_SAVE_TYPE = "Save the document as a .txt, .html, .htm or .docx file.";
inline constexpr const char* NOT_CHOSEN = "Choose the document with Open or Save As before saving to it.";
inline constexpr const char* NOT_UTF8 = "stream did not contain valid UTF-8";

// The extension of the path's last component, if any: the text after its
// last dot. ".." and names whose only dot leads ("..", ".profile") have
// none; "name." has the empty one.
std::optional<std::string> extension_of(std::string_view path);
// The extension in ASCII lower case, "" when there is none.
std::string document_extension(std::string_view path);
// The last component of a path; "" when it has none.
std::string last_component(std::string_view path);
// The media type the desktop knows a document by, from its extension.
std::string document_media_type(std::string_view path);

// Where a save of path writes: its folder resolved by the system (links
// followed), joined with its last component. The file need not exist.
std::expected<std::filesystem::path, std::string> resolve_document_path(std::string_view path);

// Reads a document for the page and lets it write that file from now on.
std::expected<DocumentFile, std::string> read_document(DocumentFiles& files, std::string_view path);

// Replaces the file at path with text (HTML, text) or base64 data (Word).
// Either the whole new file is in place afterwards or the old one is
// untouched, and no temporary file stays behind.
std::expected<DocumentFile, std::string> write_document(DocumentFiles& files, std::string_view path,
                                                        const std::optional<std::string>& text,
                                                        const std::optional<std::string>& data);

// A native file dialog: the chosen path, or nullopt when cancelled.
using FileDialog =
    std::function<std::expected<std::optional<std::string>, std::string>(const platform::FileDialogOptions& options)>;

platform::FileDialogOptions open_dialog_options(std::string owner_window);
platform::FileDialogOptions save_dialog_options(std::string owner_window, std::string_view suggested_name);

// A path a Save dialog answered, with "." and extension added when its last
// component has no extension of its own.
std::string with_default_extension(std::string path, std::string_view extension);

// The Open dialog, then read_document of the chosen file.
std::expected<std::optional<DocumentFile>, std::string> pick_document(DocumentFiles& files, const FileDialog& dialog,
                                                                      std::string owner_window);
// The Save As dialog; the chosen path becomes writable (path and name only).
std::expected<std::optional<DocumentFile>, std::string> choose_document(DocumentFiles& files, const FileDialog& dialog,
                                                                        std::string owner_window,
                                                                        std::string_view suggested_name);

// read_document_file, pick_document_file, choose_document_file and
// write_document_file, each on the shell's worker pool. Every file read or
// written for the page joins the desktop's recently used files: the page
// reads and writes only what the user opened (a dialog, a drop, the
// command line, a later launch, the Recent list) or saved.
void register_document_commands(platform::Shell& app, DocumentFiles& files);

}  // namespace penrook
