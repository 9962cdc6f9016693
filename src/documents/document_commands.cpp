// The page's file commands. Each runs on the shell's worker pool: dialogs
// block until the user answers and file work may be slow, and neither may
// hold up the window.

#include "documents/document_files.hpp"

namespace penrook {
namespace {

using platform::CommandContext;
using platform::CommandResult;
using platform::CommandThread;
using platform::Json;

// Gives a text such as "invalid args `path` for command `read_document_file`: expected a string";
// the callers differ only in the last part, "a string" or "a string or null".
std::string argument_error(std::string_view name, std::string_view command, std::string_view expected) {
    return "invalid args `" + std::string(name) + "` for command `" + std::string(command) + "`: expected " +
           std::string(expected);
}

std::expected<std::string, std::string> string_argument(const Json& args, std::string_view name,
                                                        std::string_view command) {
    // Arguments that are no object are answered like a missing string, so a caller handles one
    // kind of refusal.
    if (!args.is_object()) {
        return std::unexpected(argument_error(name, command, "a string"));
    }
    auto found = args.find(name);
    // A null is refused here like a missing key, while optional_string_argument takes both as left
    // out. An empty string passes; whether it makes sense is for the called function to decide.
    if (found == args.end() || !found->is_string()) {
        return std::unexpected(argument_error(name, command, "a string"));
    }
    return found->get<std::string>();
}

// A string or null; left out counts as null.
std::expected<std::optional<std::string>, std::string> optional_string_argument(const Json& args, std::string_view name,
                                                                                std::string_view command) {
    // The lookup expects args to be an object. write_document_file keeps to this by reading path
    // through string_argument first, which refuses anything else.
    auto found = args.find(name);
    if (found == args.end() || found->is_null()) {
        return std::nullopt;
    }
    if (!found->is_string()) {
        return std::unexpected(argument_error(name, command, "a string or null"));
    }
    return found->get<std::string>();
}

CommandResult answer(std::expected<DocumentFile, std::string> file) {
    if (!file) {
        return std::unexpected(file.error());
    }
    return to_json(*file);
}

// The two layers mean different things: an error in the outer one is a failure, while an empty
// inner one is a dialog the user cancelled. A cancelled dialog is therefore a success whose answer
// is null, and the page can tell it from an error.
CommandResult answer(std::expected<std::optional<DocumentFile>, std::string> file) {
    if (!file) {
        return std::unexpected(file.error());
    }
    return *file ? to_json(**file) : Json(nullptr);
}

// A file the command opened or saved for the user, who finds it again
// among the desktop's recent files.
void remember(platform::Shell& app, const DocumentFile& file) {
    app.add_recent_document(file.native_path, document_media_type(file.native_path));
}

// The file is remembered before it is moved into answer, since its path is gone from here
// afterwards. A failed command leaves the recent list as it was.
CommandResult answer_recent(platform::Shell& app, std::expected<DocumentFile, std::string> file) {
    if (file) {
        remember(app, *file);
    }
    return answer(std::move(file));
}

CommandResult answer_recent(platform::Shell& app, std::expected<std::optional<DocumentFile>, std::string> file) {
    // Both layers are tested, as a cancelled dialog has succeeded but holds no file to remember.
    if (file && *file) {
        remember(app, **file);
    }
    return answer(std::move(file));
}

}  // namespace

// The handlers keep references to app and files, so both must outlive the registered commands. The
// two dialog functions are locals and are therefore captured by copy.
void register_document_commands(platform::Shell& app, DocumentFiles& files) {
    FileDialog open_dialog = [&app](const platform::FileDialogOptions& options) {
        return app.open_file_dialog(options);
    };
    FileDialog save_dialog = [&app](const platform::FileDialogOptions& options) {
        return app.save_file_dialog(options);
    };

    // No dialog is involved: the page names the path itself. A successful read also makes the file
    // writable for write_document_file.
    app.register_command("read_document_file", CommandThread::worker,
                         [&app, &files](const Json& args, const CommandContext&) -> CommandResult {
                             auto path = string_argument(args, "path", "read_document_file");
                             if (!path) {
                                 return std::unexpected(path.error());
                             }
                             return answer_recent(app, read_document(files, *path));
                         });
    app.register_command("pick_document_file", CommandThread::worker,
                         [&app, &files, open_dialog](const Json&, const CommandContext& context) -> CommandResult {
                             return answer_recent(app, pick_document(files, open_dialog, context.window_label));
                         });
    // Uses answer, not answer_recent: the user has only named a place, and there may be no file
    // yet. It joins the recent files once write_document_file has saved it.
    app.register_command("choose_document_file", CommandThread::worker,
                         [&files, save_dialog](const Json& args, const CommandContext& context) -> CommandResult {
                             auto suggested = string_argument(args, "suggestedName", "choose_document_file");
                             if (!suggested) {
                                 return std::unexpected(suggested.error());
                             }
                             return answer(choose_document(files, save_dialog, context.window_label, *suggested));
                         });
    // The arguments are checked in the order path, text, data, and the first bad one is reported.
    // Whether text or data is the right one for the path is left to write_document: for "a.txt" it
    // wants text and no data.
    app.register_command("write_document_file", CommandThread::worker,
                         [&app, &files](const Json& args, const CommandContext&) -> CommandResult {
                             auto path = string_argument(args, "path", "write_document_file");
                             if (!path) {
                                 return std::unexpected(path.error());
                             }
                             auto text = optional_string_argument(args, "text", "write_document_file");
                             if (!text) {
                                 return std::unexpected(text.error());
                             }
                             auto data = optional_string_argument(args, "data", "write_document_file");
                             if (!data) {
                                 return std::unexpected(data.error());
                             }
                             return answer_recent(app, write_document(files, *path, *text, *data));
                         });
}

}  // namespace penrook
