// Files dragged from outside onto a window: the window takes them, not the
// page, and hands their paths to the application as one list. The page
// never learns local paths from a drop, so it could not open such files.
//
// A drag counts as one of files when it comes from another application and
// offers a URI list but no HTML: file managers do so, while browsers and
// editors dragging a link or a selection also offer HTML, which the page
// inserts as it always did. The view's own handlers see none of a file
// drag's events: ours run first and stop them.

#include <string>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/gtk_shell.hpp"
#include "platform/trace.hpp"

namespace penrook::platform::gtk {
namespace {

constexpr const char* URI_LIST = "text/uri-list";

bool offers(GdkDragContext* context, const char* type) {
    GdkAtom wanted = gdk_atom_intern_static_string(type);
    for (GList* target = gdk_drag_context_list_targets(context); target != nullptr; target = target->next) {
        if (GDK_POINTER_TO_ATOM(target->data) == wanted) {
            return true;
        }
    }
    return false;
}

bool is_file_drag(GdkDragContext* context) {
    return gtk_drag_get_source_widget(context) == nullptr && offers(context, URI_LIST) && !offers(context, "text/html");
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, int, int, guint time, gpointer data) {
    auto* record = static_cast<Window*>(data);
    if (record->drag.get() != context) {
        record->drag.reset(GDK_DRAG_CONTEXT(g_object_ref(context)));
        record->drag_is_files = is_file_drag(context);
        record->file_drop_requested = false;
        if (tracing()) {
            trace(std::string("drag over ") + record->label + (record->drag_is_files ? ": files" : ""));
        }
    }
    if (!record->drag_is_files) {
        return FALSE;
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

bool is_file_drag_of(const Window& record, GdkDragContext* context) {
    return record.drag.get() == context && record.drag_is_files;
}

// The toolkit also leaves right before a drop, so a file drag is kept until
// the next drag replaces it.
void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
    if (is_file_drag_of(*static_cast<Window*>(data), context)) {
        g_signal_stop_emission_by_name(widget, "drag-leave");
    }
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, int, int, guint time, gpointer data) {
    auto* record = static_cast<Window*>(data);
    if (!is_file_drag_of(*record, context)) {
        return FALSE;
    }
    record->file_drop_requested = true;
    trace("files dropped on " + record->label);
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(URI_LIST), time);
    return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, int, int, GtkSelectionData* selection, guint,
                           guint time, gpointer data) {
    auto* record = static_cast<Window*>(data);
    if (!is_file_drag_of(*record, context) || !record->file_drop_requested) {
        return;
    }
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    record->drag.reset();
    record->drag_is_files = false;
    record->file_drop_requested = false;
    std::vector<std::string> paths;
    if (gchar** uris = gtk_selection_data_get_uris(selection)) {
        for (gchar** uri = uris; *uri != nullptr; ++uri) {
            // Only local files: other addresses are nothing the host can read.
            GCharPtr path(g_filename_from_uri(*uri, nullptr, nullptr));
            if (path) {
                paths.emplace_back(path.get());
            }
        }
        g_strfreev(uris);
    }
    gtk_drag_finish(context, paths.empty() ? FALSE : TRUE, FALSE, time);
    if (!paths.empty()) {
        record->shell->files_dropped(*record, std::move(paths));
    }
}

}  // namespace

void GtkShell::take_file_drops(Window& window) {
    GtkWidget* view = GTK_WIDGET(window.view.get());
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), &window);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), &window);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), &window);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), &window);
}

void GtkShell::files_dropped(const Window& window, std::vector<std::string> paths) {
    if (m_config.on_files_dropped) {
        m_config.on_files_dropped(window.label, std::move(paths));
    }
}

}  // namespace penrook::platform::gtk
