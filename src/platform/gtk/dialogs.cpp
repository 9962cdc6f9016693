// File dialogs: asked for from a worker thread, shown on the UI thread, the
// worker blocked until the user answers or the application shuts down.

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/gtk_shell.hpp"

namespace penrook::platform::gtk {
namespace {

struct PendingDialog {
    PendingAnswers* answers;
    PendingAnswers::Ticket ticket;
};

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    for (const auto& filter : filters) {
        GtkFileFilter* patterns = gtk_file_filter_new();
        gtk_file_filter_set_name(patterns, filter.name.c_str());
        for (const auto& extension : filter.extensions) {
            // Patterns are case-sensitive here; accept .HTML as well.
            gtk_file_filter_add_pattern(patterns, ("*." + extension).c_str());
            GCharPtr upper(g_ascii_strup(extension.c_str(), -1));
            gtk_file_filter_add_pattern(patterns, (std::string("*.") + upper.get()).c_str());
        }
        gtk_file_chooser_add_filter(chooser, patterns);
    }
}

// Where a dialog starts: the folder the host names while it is there, else
// the user's documents folder, else the home folder.
std::string starting_folder(const FileDialogOptions& options) {
    if (!options.folder.empty() && g_file_test(options.folder.c_str(), G_FILE_TEST_IS_DIR)) {
        return options.folder;
    }
    const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    if (documents != nullptr && g_file_test(documents, G_FILE_TEST_IS_DIR)) {
        return documents;
    }
    return g_get_home_dir();
}

void on_file_chooser_response(GtkNativeDialog* dialog, int response, gpointer data) {
    std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
    std::optional<std::string> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        GObjectPtr<GFile> file(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
        GCharPtr path(file ? g_file_get_path(file.get()) : nullptr);
        if (path) {
            chosen = path.get();
        }
    }
    pending->answers->give(pending->ticket, std::move(chosen));
    g_object_unref(dialog);
}

void show_file_chooser(GtkWindow* owner, const FileDialogOptions& options, GtkFileChooserAction action,
                       PendingDialog pending) {
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(options.title.c_str(), owner, action, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    add_filters(GTK_FILE_CHOOSER(chooser), options.filters);
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), starting_folder(options).c_str());
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), options.suggested_name.c_str());
    }
    g_signal_connect(chooser, "response", G_CALLBACK(on_file_chooser_response), new PendingDialog(pending));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

#ifdef PENROOK_TEST_HOOKS
// Tests of the running application answer its dialogs in place of a user:
// with PENROOK_AUTOMATION and PENROOK_TEST_DIALOG naming a file, each dialog
// appends what it would show to that file with ".asked" added, as one JSON
// line, and answers the file's {"answer": path or null}. Only builds made
// for testing contain this.
std::optional<std::expected<std::optional<std::string>, std::string>> scripted_answer(const FileDialogOptions& options,
                                                                                      GtkFileChooserAction action) {
    const char* script = std::getenv("PENROOK_TEST_DIALOG");
    if (script == nullptr || std::getenv("PENROOK_AUTOMATION") == nullptr) {
        return std::nullopt;
    }
    Json filters = Json::array();
    for (const auto& filter : options.filters) {
        filters.push_back({{"name", filter.name}, {"extensions", filter.extensions}});
    }
    Json asked{{"kind", action == GTK_FILE_CHOOSER_ACTION_SAVE ? "save" : "open"},
               {"title", options.title},
               {"owner", options.owner_window},
               {"filters", filters},
               {"suggestedName", options.suggested_name},
               {"folder", starting_folder(options)}};
    std::ofstream(std::string(script) + ".asked", std::ios::app) << asked.dump() << '\n';
    std::stringstream text;
    text << std::ifstream(script).rdbuf();
    Json answer = Json::parse(text.str(), nullptr, false);
    if (!answer.is_object() || !answer.contains("answer")) {
        return std::unexpected(std::string("The scripted dialog answer is malformed"));
    }
    if (answer["answer"].is_string()) {
        return std::optional<std::string>(answer["answer"].get<std::string>());
    }
    return std::optional<std::string>();
}
#endif

}  // namespace

std::expected<std::optional<std::string>, std::string> GtkShell::open_file_dialog(const FileDialogOptions& options) {
    return run_file_dialog(options, GTK_FILE_CHOOSER_ACTION_OPEN);
}

std::expected<std::optional<std::string>, std::string> GtkShell::save_file_dialog(const FileDialogOptions& options) {
    return run_file_dialog(options, GTK_FILE_CHOOSER_ACTION_SAVE);
}

std::expected<std::optional<std::string>, std::string> GtkShell::run_file_dialog(const FileDialogOptions& options,
                                                                                 GtkFileChooserAction action) {
    if (std::this_thread::get_id() == m_ui_thread) {
        return std::unexpected(std::string("A file dialog was requested on the interface thread"));
    }
#ifdef PENROOK_TEST_HOOKS
    if (auto scripted = scripted_answer(options, action)) {
        return *scripted;
    }
#endif
    // Should the application shut down first, the wait ends as cancelled
    // and the dispatched task never runs.
    PendingDialog pending{&m_dialog_answers, m_dialog_answers.open()};
    dispatch([this, options, action, pending] {
        Window* owner = find(options.owner_window);
        show_file_chooser(owner != nullptr ? owner->window : nullptr, options, action, pending);
    });
    return m_dialog_answers.wait(pending.ticket);
}

}  // namespace penrook::platform::gtk
