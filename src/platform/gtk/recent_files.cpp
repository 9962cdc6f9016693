// The desktop's list of recently used files, which file choosers (their
// Recent place) and launchers read: documents the user opened or saved
// join it under this application's name.

#include "platform/gtk/gtk_shell.hpp"
#include "platform/process.hpp"

namespace penrook::platform::gtk {
namespace {

// How the desktop starts this application on one of the files again.
std::string reopen_command() {
    std::string executable = executable_path();
    if (executable.empty()) {
        executable = g_get_prgname() != nullptr ? g_get_prgname() : "penrook";
    }
    GCharPtr quoted(g_shell_quote(executable.c_str()));
    return std::string(quoted.get()) + " %f";
}

}  // namespace

void GtkShell::add_recent_document(const std::string& path, const std::string& mime_type) {
    dispatch([path, mime_type] {
        GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
        if (!uri) {
            return;
        }
        static const std::string command = reopen_command();
        GtkRecentData data{};
        data.mime_type = const_cast<char*>(mime_type.c_str());
        data.app_name = const_cast<char*>(g_get_application_name());
        data.app_exec = const_cast<char*>(command.c_str());
        GtkRecentManager* recent = gtk_recent_manager_get_default();
        if (!gtk_recent_manager_add_full(recent, uri.get(), &data)) {
            return;  // the user turned the list off
        }
        // The manager writes its file from a timer a moment later, which a
        // process ending straight after a save never runs; its own change
        // signal writes it now.
        g_signal_emit_by_name(recent, "changed");
    });
}

}  // namespace penrook::platform::gtk
