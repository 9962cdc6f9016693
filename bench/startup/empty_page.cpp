// The start-up benchmark's baseline: the same engine (GTK 3 and
// WebKitGTK) in a window of the editor's size loading an empty page, and
// nothing else. It writes trace lines like the editor's: when the toolkit
// and the engine's context stand, when the window is shown and first drawn,
// when the page starts, commits and finishes loading, and when its first
// frame has been done ("page ready", told by the page itself as the
// editor's page does) and when the window, asked to draw the view again
// then, has drawn it ("page drawn"). Like the editor,
// it paints without GL compositing where there is no GPU render node
// (WEBKIT_DISABLE_COMPOSITING_MODE=0 keeps compositing for both).
//
//   PENROOK_TRACE=1 startup_baseline

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

constexpr const char* EMPTY_PAGE =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Empty</title></head><body><script>"
    "requestAnimationFrame(() => setTimeout(() => "
    "window.webkit.messageHandlers.ready.postMessage(''), 0));"
    "</script></body></html>";

void trace(const char* what) {
    std::fprintf(stderr, "penrook: trace: %s\n", what);
    std::fflush(stderr);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_STARTED) {
        trace("page load started main");
    } else if (event == WEBKIT_LOAD_COMMITTED) {
        trace("page load committed main");
    } else if (event == WEBKIT_LOAD_FINISHED) {
        trace("page loaded main");
    }
}

bool drawn = false;
bool ready_frame_pending = false;

void on_ready(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer view) {
    trace("page ready main");
    ready_frame_pending = true;
    gtk_widget_queue_draw(GTK_WIDGET(view));
}

gboolean on_drawn(GtkWidget*, cairo_t*, gpointer) {
    if (!drawn) {
        drawn = true;
        trace("window drawn main");
    }
    if (ready_frame_pending) {
        ready_frame_pending = false;
        trace("page drawn main");
    }
    return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer) {
    gtk_main_quit();
    return FALSE;
}

bool has_render_node() {
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/dev/dri", error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->path().filename().string().starts_with("renderD")) {
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    trace("host started");
    if (!has_render_node()) {
        g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
    }
    gtk_init(&argc, &argv);
    trace("toolkit started");
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    trace("web context ready");

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(content, "ready");
    GtkWidget* view = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    g_signal_connect(content, "script-message-received::ready", G_CALLBACK(on_ready), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect_after(view, "draw", G_CALLBACK(on_drawn), nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Empty");
    gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), nullptr);

    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), EMPTY_PAGE, "about:blank");
    gtk_widget_show_all(window);
    trace("window shown main");
    gtk_main();
    g_object_unref(content);
    return 0;
}
