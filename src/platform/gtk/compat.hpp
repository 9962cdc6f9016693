// The few calls whose form differs between GTK 3 + webkit2gtk-4.1 (what we
// build on) and GTK 4 + webkitgtk-6.0. Everything else in this backend is
// written against API both share.
#pragma once

#include <gtk/gtk.h>
#if GTK_MAJOR_VERSION >= 4
#include <webkit/webkit.h>
#else
#include <webkit2/webkit2.h>
#endif

namespace penrook::platform::gtk {

inline GtkWindow* new_app_window(GtkApplication* app) {
    return GTK_WINDOW(gtk_application_window_new(app));
}

inline void set_window_child(GtkWindow* window, GtkWidget* child) {
#if GTK_MAJOR_VERSION >= 4
    gtk_window_set_child(window, child);
#else
    gtk_container_add(GTK_CONTAINER(window), child);
#endif
}

inline void set_min_size(GtkWindow* window, int width, int height) {
#if GTK_MAJOR_VERSION >= 4
    gtk_widget_set_size_request(GTK_WIDGET(window), width, height);
#else
    GdkGeometry hints{};
    hints.min_width = width;
    hints.min_height = height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
#endif
}

inline void show_window(GtkWindow* window) {
#if GTK_MAJOR_VERSION >= 4
    gtk_widget_set_visible(GTK_WIDGET(window), TRUE);
#else
    gtk_widget_show_all(GTK_WIDGET(window));
#endif
}

inline void restore_window(GtkWindow* window) {
#if GTK_MAJOR_VERSION >= 4
    gtk_window_unminimize(window);
#else
    gtk_window_deiconify(window);
#endif
}

// Signal emitted when the user asks to close a window; the handler answers
// TRUE to keep it open in both versions.
inline constexpr const char* CLOSE_REQUEST_SIGNAL =
#if GTK_MAJOR_VERSION >= 4
    "close-request";
#else
    "delete-event";
#endif

}  // namespace penrook::platform::gtk
