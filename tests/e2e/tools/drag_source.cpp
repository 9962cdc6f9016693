// A window that offers files for dragging, as a file manager does: a URI
// list and nothing else. The end-to-end tests press on it and drag to the
// editor's window with synthetic pointer events.
//
//   penrook_drag_source X Y SIZE FILE...
//
// Shows a SIZE×SIZE window at X,Y and prints "ready" once it is on screen
// and "ended" when a drag from it ends.

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> uris;

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint, gpointer) {
    std::vector<gchar*> list;
    for (auto& uri : uris) {
        list.push_back(uri.data());
    }
    list.push_back(nullptr);
    gtk_selection_data_set_uris(selection, list.data());
}

void on_drag_end(GtkWidget*, GdkDragContext*, gpointer) {
    std::puts("ended");
    std::fflush(stdout);
}

gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer) {
    std::puts("ready");
    std::fflush(stdout);
    return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc < 5) {
        std::fputs("usage: penrook_drag_source X Y SIZE FILE...\n", stderr);
        return 2;
    }
    for (int i = 4; i < argc; ++i) {
        gchar* uri = g_filename_to_uri(argv[i], nullptr, nullptr);
        uris.emplace_back(uri);
        g_free(uri);
    }
    int size = std::atoi(argv[3]);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), size, size);
    gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    GtkWidget* area = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window), area);
    GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(area, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
    g_signal_connect(area, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
    g_signal_connect(area, "drag-end", G_CALLBACK(on_drag_end), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
