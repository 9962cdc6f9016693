// Windows: each holds one webview showing the application's page, and the
// view never navigates anywhere else.

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "platform/crash_guard.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/gtk_shell.hpp"
#include "platform/trace.hpp"

namespace penrook::platform::gtk {
namespace {

// Opens the application's windows, passes work between them and the host, and takes them down.
// open_window builds a Window record, connects the callbacks with it as their data, loads the page
// and files the record in m_windows under its label, where the other methods find it. Page
// messages go through on_script_message to on_command; host events go the other way through emit
// and evaluate_script. However a window closes, its destroy signal ends in forget_window, which
// frees the record, so no pointer to a record may be kept past that.
constexpr const char* STOPPED_MESSAGE_TITLE = "Penrook: the editor stopped";

// Close requests. The page answers one later, by closing its window or by
// asking about unsaved work. Until it has run the request, a second close
// request, its timer or the engine's report that the page hangs makes the
// shell ask the user: waiting (the default, also Escape or closing the
// question) keeps the request for the page, which asks once it is free;
// closing without saving closes the window.
enum BusyPageAnswer : int { CLOSE_WITHOUT_SAVING = 1, WAIT_FOR_PAGE = 2 };

std::string mnemonic(std::string_view text) {
    return "_" + std::string(text);
}

void stop_close_timer(Window& record) {
    if (record.close_timer != 0) {
        g_source_remove(std::exchange(record.close_timer, 0));
    }
}

void dismiss_close_question(Window& record) {
    if (GtkWidget* question = std::exchange(record.close_question, nullptr)) {
        g_signal_handlers_disconnect_by_data(question, &record);
        gtk_widget_destroy(question);
    }
}

// Forgets the request: the page took it, or there is no page left to take it.
void end_close_request(Window& record) {
    if (record.close_probe) {
        g_cancellable_cancel(record.close_probe.get());
        record.close_probe.reset();
    }
    stop_close_timer(record);
    dismiss_close_question(record);
}

void on_close_question_response(GtkDialog*, int response, gpointer data) {
    auto* record = static_cast<Window*>(data);
    dismiss_close_question(*record);
    if (response == CLOSE_WITHOUT_SAVING) {
        trace("closing without saving " + record->label);
        end_close_request(*record);
        // A busy page would otherwise run on without its window.
        webkit_web_view_terminate_web_process(record->view.get());
        record->shell->close_window(record->label);
    }
}

void ask_about_busy_page(Window& record) {
    stop_close_timer(record);
    if (record.close_question != nullptr) {
        gtk_window_present(GTK_WINDOW(record.close_question));
        return;
    }
    GtkWidget* question = gtk_message_dialog_new(
        record.window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", std::string(BusyPageQuestion::HEADING).c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(question), "%s",
                                             std::string(BusyPageQuestion::DETAIL).c_str());
    gtk_window_set_title(GTK_WINDOW(question), std::string(BusyPageQuestion::TITLE).c_str());
    gtk_dialog_add_button(GTK_DIALOG(question), mnemonic(BusyPageQuestion::CLOSE).c_str(), CLOSE_WITHOUT_SAVING);
    GtkWidget* wait =
        gtk_dialog_add_button(GTK_DIALOG(question), mnemonic(BusyPageQuestion::WAIT).c_str(), WAIT_FOR_PAGE);
    gtk_dialog_set_default_response(GTK_DIALOG(question), WAIT_FOR_PAGE);
    g_signal_connect(question, "response", G_CALLBACK(on_close_question_response), &record);
    record.close_question = question;
    gtk_widget_show_all(question);
    // Focus starts on waiting, so that Enter cannot lose the work.
    gtk_widget_grab_focus(wait);
    trace("busy page question shown " + record.label);
}

void on_close_probe_done(GObject* view, GAsyncResult* result, gpointer data) {
    GError* raw_error = nullptr;
    GObjectPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &raw_error));
    GErrorPtr error(raw_error);
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        return;  // the request was forgotten, perhaps with its window
    }
    // The page has run the request's scripts and asks in its own way now.
    auto* record = static_cast<Window*>(data);
    trace("close request taken " + record->label);
    end_close_request(*record);
}

gboolean on_close_answer_late(gpointer data) {
    auto* record = static_cast<Window*>(data);
    record->close_timer = 0;
    ask_about_busy_page(*record);
    return G_SOURCE_REMOVE;
}

// Scripts run in the page in the order they were sent, so this one's answer
// says that the close handler's scripts have run.
void await_close_answer(Window& record) {
    record.close_probe.reset(g_cancellable_new());
    webkit_web_view_evaluate_javascript(record.view.get(), "0", -1, nullptr, nullptr, record.close_probe.get(),
                                        on_close_probe_done, &record);
    record.close_timer = g_timeout_add(static_cast<guint>(CLOSE_ANSWER_WAIT.count()), on_close_answer_late, &record);
}

// Answers TRUE to keep the window open.
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* record = static_cast<Window*>(data);
    if (!record->allow_close) {
        return FALSE;
    }
    if (record->close_probe) {
        ask_about_busy_page(*record);
        return TRUE;
    }
    if (record->allow_close()) {
        return FALSE;
    }
    await_close_answer(*record);
    if (!webkit_web_view_get_is_web_process_responsive(record->view.get())) {
        ask_about_busy_page(*record);
    }
    return TRUE;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
    auto* window = static_cast<Window*>(data);
    window->shell->on_command(*window, message, reply);
    // TRUE says the message is taken. The answer itself may come later, since on_command holds its
    // own reference to the reply when a worker runs the command.
    return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_STARTED) {
        // A page asks to answer close requests once it can; the old page
        // takes none any more.
        auto* record = static_cast<Window*>(data);
        record->allow_close = nullptr;
        end_close_request(*record);
        trace("page load started " + record->label);
    }
    if (event == WEBKIT_LOAD_COMMITTED) {
        trace("page load committed " + static_cast<Window*>(data)->label);
    }
    if (event == WEBKIT_LOAD_FINISHED) {
        trace("page loaded " + static_cast<Window*>(data)->label);
    }
}

// After the view has drawn the page's latest frame to the window.
gboolean on_view_drawn(GtkWidget*, cairo_t*, gpointer data) {
    auto* record = static_cast<Window*>(data);
    if (!record->drawn) {
        record->drawn = true;
        trace("window drawn " + record->label);
    }
    if (record->ready_frame_pending) {
        record->ready_frame_pending = false;
        trace("page drawn " + record->label);
        record->shell->start_spell_checking_soon();
    }
    return FALSE;
}

// "3 times within 30 seconds", from the guard's own limits.
std::string stop_limit_text() {
    return std::to_string(CrashGuard::LIMIT) + " times within " + std::to_string(CrashGuard::WINDOW.count()) +
           " seconds";
}

// Any response, whether the button or the dialog's own close, removes the message. No nested main
// loop waits for it.
void on_stopped_message_response(GtkDialog* dialog, int, gpointer) {
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// The window stays, empty; the message says why and what to do.
void show_stopped_message(GtkWindow* window) {
    GtkWidget* dialog = gtk_message_dialog_new(window, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_CLOSE, "The editor stopped working");
    // The text goes in as an argument to "%s", so a percent sign in it could never be read as a
    // format.
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(dialog), "%s",
        ("Its page stopped " + stop_limit_text() +
         ", so Penrook no longer reloads it. Close this window and start Penrook again.")
            .c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), STOPPED_MESSAGE_TITLE);
    g_signal_connect(dialog, "response", G_CALLBACK(on_stopped_message_response), nullptr);
    gtk_widget_show_all(dialog);
}

// The web process behind the page crashed or was killed: load the page
// again, unless it keeps stopping. One the shell ended itself stays ended.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* record = static_cast<Window*>(data);
    record->allow_close = nullptr;
    end_close_request(*record);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
        return;  // ended on purpose, with its window
    }
    if (record->page_stops.page_stopped(CrashGuard::Clock::now()) == CrashGuard::Verdict::reload) {
        std::fprintf(stderr, "penrook: the page of window %s stopped; reloading it\n", record->label.c_str());
        webkit_web_view_reload(view);
        return;
    }
    std::fprintf(stderr, "penrook: the page of window %s stopped %s; not reloading it again\n", record->label.c_str(),
                 stop_limit_text().c_str());
    show_stopped_message(record->window);
}

// The page names its document; the window shows what the page's title says.
void on_title_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    const char* title = webkit_web_view_get_title(view);
    // An empty title is skipped, so the window keeps the one it has, at first the title from its
    // settings.
    if (title != nullptr && *title != '\0') {
        gtk_window_set_title(static_cast<Window*>(data)->window, title);
    }
}

// The engine marks a page unresponsive when input sent to it goes
// unanswered for a few seconds; nothing else shows when that happens.
void on_responsive_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    const bool responsive = webkit_web_view_get_is_web_process_responsive(view);
    trace(std::string(responsive ? "page responsive " : "page unresponsive ") + static_cast<Window*>(data)->label);
}

// Runs once from the main loop. The reference taken in close_window keeps the pointer valid until
// then, even if the user closes the window first, and is given back here.
gboolean destroy_window_later(gpointer data) {
    gtk_widget_destroy(GTK_WIDGET(data));
    g_object_unref(data);
    return G_SOURCE_REMOVE;
}

void on_window_destroy(GtkWidget*, gpointer data) {
    auto* record = static_cast<Window*>(data);
    // A copy: forgetting the window frees the record and its label.
    const std::string label = record->label;
    // The record is gone when this returns, so nothing after it may use data.
    record->shell->forget_window(label);
}

// TRUE means the decision was made here, FALSE leaves it to the engine. Only navigations and
// requests for a new window are decided here; other kinds, such as those about a response, are a
// different class and would not survive the cast below.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_page_uri(uri)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // The view only ever shows our own page; a followed link opens in the
    // user's browser instead.
    webkit_policy_decision_ignore(decision);
    // A missing address becomes empty text, which matches none of the prefixes below, so uri is
    // not null where the error is printed.
    std::string_view target = uri != nullptr ? uri : "";
    if (tracing()) {
        trace("navigation refused " + std::string(target));
    }
    // Without a click or key press behind it, a navigation is only refused, so a script cannot
    // open the browser by itself.
    if (webkit_navigation_action_is_user_gesture(action) &&
        (target.starts_with("https://") || target.starts_with("http://") || target.starts_with("mailto:"))) {
        if (auto opened = static_cast<Window*>(data)->shell->open_url(std::string(target)); !opened) {
            std::fprintf(stderr, "penrook: could not open %s: %s\n", uri, opened.error().c_str());
        }
    }
    return TRUE;
}

// The page starts loading once the window is on screen, or after this long
// if it is not drawn (a window that starts hidden, say).
constexpr guint LOAD_AFTER_UNDRAWN_MS = 200;

// The page's own background (--frame-bg of page/styles.css), which the
// view shows until the page paints.
constexpr GdkRGBA PAGE_BACKGROUND{0xf6 / 255.0, 0xf7 / 255.0, 0xf9 / 255.0, 1.0};

gboolean load_page_now(gpointer data) {
    static_cast<Window*>(data)->shell->load_page(*static_cast<Window*>(data));
    return G_SOURCE_REMOVE;
}

// Loading spawns the web process, which holds the user-interface thread
// for tens of milliseconds: after the window's first drawing, so that the
// window is on screen first.
gboolean on_window_first_drawn(GtkWidget* window, cairo_t*, gpointer data) {
    auto* record = static_cast<Window*>(data);
    g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(on_window_first_drawn), record);
    g_source_remove(record->load_source);
    record->load_source = g_idle_add_full(G_PRIORITY_HIGH, load_page_now, record, nullptr);
    return FALSE;
}

// Only the minimum size flag is passed, so GTK ignores the other, zeroed fields.
void set_min_size(GtkWindow* window, int width, int height) {
    GdkGeometry hints{};
    hints.min_width = width;
    hints.min_height = height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
}

}  // namespace

std::expected<void, std::string> GtkShell::open_window(const WindowSettings& settings) {
    if (m_windows.contains(settings.label)) {
        return std::unexpected("A window labelled " + settings.label + " already exists");
    }
    auto record = std::make_unique<Window>();
    record->shell = this;
    record->label = settings.label;

    record->content.reset(webkit_user_content_manager_new());
    WebKitUserContentManager* content = record->content.get();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, COMMAND_HANDLER, nullptr);
    g_signal_connect(content, "script-message-with-reply-received::penrook", G_CALLBACK(on_script_message),
                     record.get());

    GObjectPtr<WebKitSettings> view_settings(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(view_settings.get(), std::getenv("PENROOK_DEVTOOLS") != nullptr);
    webkit_settings_set_javascript_can_open_windows_automatically(view_settings.get(), FALSE);
    webkit_settings_set_javascript_can_access_clipboard(view_settings.get(), TRUE);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_web_context,
                                              "user-content-manager", content, "settings", view_settings.get(),
                                              "is-controlled-by-automation", m_automation ? TRUE : FALSE, nullptr));
    record->view.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), record.get());
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), record.get());
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), record.get());
    g_signal_connect(view, "notify::title", G_CALLBACK(on_title_changed), record.get());
    if (tracing()) {
        g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(on_responsive_changed), record.get());
    }
    g_signal_connect_after(view, "draw", G_CALLBACK(on_view_drawn), record.get());
    take_file_drops(*record);
    trim_context_menu(*record);

    GtkWindow* window = GTK_WINDOW(gtk_application_window_new(m_app));
    record->window = window;
    gtk_window_set_title(window, settings.title.c_str());
    gtk_window_set_default_size(window, settings.width, settings.height);
    set_min_size(window, settings.min_width, settings.min_height);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), record.get());
    g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), record.get());

    g_signal_connect_after(window, "draw", G_CALLBACK(on_window_first_drawn), record.get());

    record->url = std::string(PAGE_URL_PREFIX) + settings.page;
    if (std::string feed = test_update_feed(); !feed.empty()) {
        record->url += "?update-feed=" + feed;
    }
    webkit_web_view_set_background_color(view, &PAGE_BACKGROUND);
    gtk_widget_show_all(GTK_WIDGET(window));
    trace("window shown " + settings.label);
    record->load_source = g_timeout_add(LOAD_AFTER_UNDRAWN_MS, load_page_now, record.get());
    m_windows.emplace(settings.label, std::move(record));
    return {};
}

void GtkShell::load_page(Window& record) {
    record.load_source = 0;
    g_signal_handlers_disconnect_by_func(record.window, reinterpret_cast<gpointer>(on_window_first_drawn), &record);
    webkit_web_view_load_uri(record.view.get(), record.url.c_str());
    // Should the page never say it is ready.
    start_spell_checking_later();
}

void GtkShell::page_ready(std::string_view label) {
    if (auto* record = find(label)) {
        // The view draws only where the page changed, and the ready frame
        // may change nothing visible: a drawing asked for now shows every
        // frame the page has sent so far, the ready one included.
        record->ready_frame_pending = true;
        gtk_widget_queue_draw(GTK_WIDGET(record->view.get()));
    }
}

bool GtkShell::has_window(std::string_view label) const {
    return find(label) != nullptr;
}

// Like the other methods here that return nothing, this does nothing when no window has the label.
void GtkShell::restore_window(std::string_view label) {
    if (auto* record = find(label)) {
        gtk_window_deiconify(record->window);
    }
}

void GtkShell::show_window(std::string_view label) {
    if (auto* record = find(label)) {
        gtk_widget_show_all(GTK_WIDGET(record->window));
    }
}

void GtkShell::focus_window(std::string_view label) {
    if (auto* record = find(label)) {
        gtk_window_present(record->window);
    }
}

// Lasts until the next page load starts or the page's process stops, so it has to be set again for
// each page. An empty function removes the question.
void GtkShell::set_close_handler(std::string_view label, std::function<bool()> allow_close) {
    if (auto* record = find(label)) {
        record->allow_close = std::move(allow_close);
    }
}

// Destroying a window sends no delete-event, so allow_close is not asked on this route.
void GtkShell::close_window(std::string_view label) {
    if (auto* record = find(label)) {
        // After the command that asked has been answered to its page.
        g_idle_add(destroy_window_later, g_object_ref(record->window));
    }
}

// Event "saved" with payload {"n":1} becomes the call window.__penrookHostEvent("saved",{"n":1}).
// The && in front drops the event quietly while the page has not defined that function. The
// payload may hold invalid UTF-8, which is replaced, but the event name may not, as its plain dump
// would throw.
void GtkShell::emit(std::string_view label, std::string_view event, const Json& payload) {
    std::string script = "window.__penrookHostEvent&&window.__penrookHostEvent(";
    script += Json(event).dump();
    script += ',';
    script += payload.dump(-1, ' ', false, Json::error_handler_t::replace);
    script += ')';
    (void)evaluate_script(label, std::move(script));
}

std::expected<void, std::string> GtkShell::evaluate_script(std::string_view label, std::string script) {
    auto* record = find(label);
    if (record == nullptr) {
        return std::unexpected("no window labelled " + std::string(label));
    }
    // The script runs later in the page's process and no callback is given, so success means only
    // that it was handed over; its result and any error it throws are not reported.
    webkit_web_view_evaluate_javascript(record->view.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    return {};
}

Window::~Window() {
    end_close_request(*this);
    if (load_source != 0) {
        g_source_remove(load_source);
    }
    if (view) {
        g_signal_handlers_disconnect_by_data(view.get(), this);
    }
    if (content) {
        g_signal_handlers_disconnect_by_data(content.get(), this);
    }
    if (window != nullptr) {
        g_signal_handlers_disconnect_by_data(window, this);
    }
}

void GtkShell::forget_window(const std::string& label) {
    m_windows.erase(label);
}

// Null for an unknown label. The pointer is good only until the window is destroyed, so look it up
// again instead of storing it.
Window* GtkShell::find(std::string_view label) const {
    auto found = m_windows.find(std::string(label));
    return found == m_windows.end() ? nullptr : found->second.get();
}

}  // namespace penrook::platform::gtk
