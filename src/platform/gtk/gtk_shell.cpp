// The GTK 3 + WebKitGTK backend of the webview application shell.
//
// One GtkApplication gives the single-instance lock over the session bus
// (a later launch's argv and working directory arrive as a remote command
// line). One WebKitWebContext serves the page bundle on penrook://app and the
// host's custom schemes. Each window owns a webview with its own user content
// manager, through which the page's commands arrive with a reply handle.
// Every entry point checks that the caller is the application's own page:
// WebKitGTK applies no CORS check to custom schemes.

#include <libsoup/soup.h>

#include <cstdio>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <utility>

#include "page_csp.hpp"
#include "platform/gtk/compat.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/shell.hpp"
#include "platform/task_pool.hpp"
#include "platform/trace.hpp"

// The page bundle, compiled in by the build; taking it by name also keeps
// the linker from dropping it.
extern "C" GResource* penrook_page_get_resource(void);

namespace penrook::platform {
namespace {

using gtk::GCharPtr;
using gtk::GErrorPtr;
using gtk::GObjectPtr;

constexpr const char* PAGE_SCHEME = "penrook";
constexpr const char* PAGE_ORIGIN = "penrook://app";
constexpr const char* PAGE_URL_PREFIX = "penrook://app/";
constexpr const char* RESOURCE_PREFIX = "/com/halberk/penrook/page";
constexpr const char* COMMAND_HANDLER = "penrook";
constexpr unsigned WORKER_THREADS = 4;

std::string_view content_type_for(std::string_view path) {
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".woff2", "font/woff2"},
        {".map", "application/json"},
    };
    for (const auto& [extension, type] : types) {
        if (path.ends_with(extension)) {
            return type;
        }
    }
    return "application/octet-stream";
}

void finish_with(WebKitURISchemeRequest* request, const SchemeResponse& response) {
    GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> reply(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response.body.size())));
    webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response.status),
                                          soup_status_get_phrase(static_cast<guint>(response.status)));
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
        if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
            webkit_uri_scheme_response_set_content_type(reply.get(), value.c_str());
        }
    }
    webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

std::string read_all(GInputStream* stream) {
    std::string body;
    if (stream == nullptr) {
        return body;
    }
    char chunk[16384];
    for (;;) {
        gssize got = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
        if (got <= 0) {
            return body;
        }
        body.append(chunk, static_cast<std::size_t>(got));
    }
}

bool is_page_uri(const char* uri) {
    return uri != nullptr && std::string_view(uri).starts_with(PAGE_URL_PREFIX);
}

class GtkShell;

struct Window {
    GtkShell* shell = nullptr;
    std::string label;
    GtkWindow* window = nullptr;  // owned by GTK; cleared on destroy
    WebKitWebView* view = nullptr;
    std::function<bool()> allow_close;
};

struct CustomScheme {
    std::string name;
    SchemeResponder responder;
};

struct Command {
    CommandThread thread;
    CommandHandler handler;
};

class GtkShell final : public Shell {
public:
    GtkShell(AppContext context, ShellConfig config)
        : m_context(std::move(context)),
          m_config(std::move(config)),
          m_ui_thread(std::this_thread::get_id()),
          m_pool(WORKER_THREADS) {}

    ~GtkShell() override {
        if (m_app != nullptr) {
            g_object_unref(m_app);
        }
    }

    void register_scheme(std::string scheme, SchemeResponder responder) override {
        m_schemes.push_back(std::make_unique<CustomScheme>(CustomScheme{std::move(scheme), std::move(responder)}));
    }

    void register_command(std::string name, CommandThread thread, CommandHandler handler) override {
        m_commands.insert_or_assign(std::move(name), Command{thread, std::move(handler)});
    }

    int run(const std::vector<std::string>& argv) override {
        auto flags = static_cast<GApplicationFlags>(
            G_APPLICATION_HANDLES_COMMAND_LINE |
            (m_config.instance == InstanceMode::isolated ? G_APPLICATION_NON_UNIQUE : 0));
        // The program name becomes the windows' class, which desktop entries
        // match (StartupWMClass), and names the engine's data folders.
        g_set_prgname(m_config.app_id.c_str());
        m_app = gtk_application_new(m_config.app_id.c_str(), flags);
        g_signal_connect(m_app, "command-line",
                         G_CALLBACK(+[](GApplication*, GApplicationCommandLine* line, gpointer self) -> int {
                             return static_cast<GtkShell*>(self)->on_command_line(line);
                         }),
                         this);

        if (m_config.instance == InstanceMode::single) {
            GError* raw_error = nullptr;
            if (!g_application_register(G_APPLICATION(m_app), nullptr, &raw_error)) {
                GErrorPtr error(raw_error);
                std::fprintf(stderr, "penrook: could not take the single-instance lock: %s\n", error->message);
            } else if (!g_application_get_is_remote(G_APPLICATION(m_app)) &&
                       g_application_get_dbus_connection(G_APPLICATION(m_app)) == nullptr) {
                // Without a session bus GApplication silently makes every
                // launch its own primary; say so rather than pretend.
                std::fputs("penrook: no D-Bus session bus: this window will not receive files from later launches\n",
                           stderr);
            }
        }

        std::vector<char*> raw_argv;
        for (const auto& argument : argv) {
            raw_argv.push_back(const_cast<char*>(argument.c_str()));
        }
        raw_argv.push_back(nullptr);
        return g_application_run(G_APPLICATION(m_app), static_cast<int>(argv.size()), raw_argv.data());
    }

    std::expected<void, std::string> open_window(const WindowSettings& settings) override {
        if (m_windows.contains(settings.label)) {
            return std::unexpected("A window labelled " + settings.label + " already exists");
        }
        auto record = std::make_unique<Window>();
        record->shell = this;
        record->label = settings.label;

        GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
        webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), COMMAND_HANDLER, nullptr);
        g_signal_connect(content.get(), "script-message-with-reply-received::penrook",
                         G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                        gpointer data) -> gboolean {
                             auto* window = static_cast<Window*>(data);
                             window->shell->on_command(*window, message, reply);
                             return TRUE;
                         }),
                         record.get());

        GObjectPtr<WebKitSettings> view_settings(webkit_settings_new());
        webkit_settings_set_enable_developer_extras(view_settings.get(), std::getenv("PENROOK_DEVTOOLS") != nullptr);
        webkit_settings_set_javascript_can_open_windows_automatically(view_settings.get(), FALSE);
        webkit_settings_set_javascript_can_access_clipboard(view_settings.get(), TRUE);

        auto* view = WEBKIT_WEB_VIEW(g_object_new(
            WEBKIT_TYPE_WEB_VIEW, "web-context", m_web_context, "user-content-manager", content.get(), "settings",
            view_settings.get(), "is-controlled-by-automation", m_automation ? TRUE : FALSE, nullptr));
        record->view = view;
        g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
        g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                             if (event == WEBKIT_LOAD_FINISHED) {
                                 trace("page loaded " + static_cast<Window*>(data)->label);
                             }
                         }),
                         record.get());
        g_signal_connect(view, "web-process-terminated",
                         G_CALLBACK(+[](WebKitWebView* web_view, WebKitWebProcessTerminationReason, gpointer data) {
                             std::fprintf(stderr, "penrook: the page of window %s stopped; reloading it\n",
                                          static_cast<Window*>(data)->label.c_str());
                             webkit_web_view_reload(web_view);
                         }),
                         record.get());

        GtkWindow* window = gtk::new_app_window(m_app);
        record->window = window;
        gtk_window_set_title(window, settings.title.c_str());
        gtk_window_set_default_size(window, settings.width, settings.height);
        gtk::set_min_size(window, settings.min_width, settings.min_height);
        gtk::set_window_child(window, GTK_WIDGET(view));
        g_signal_connect(window, gtk::CLOSE_REQUEST_SIGNAL,
                         G_CALLBACK(+[](GtkWidget*, gpointer, gpointer data) -> gboolean {
                             auto* record = static_cast<Window*>(data);
                             return record->allow_close && !record->allow_close() ? TRUE : FALSE;
                         }),
                         record.get());
        g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                             auto* record = static_cast<Window*>(data);
                             record->shell->forget_window(record->label);
                         }),
                         record.get());

        std::string url = std::string(PAGE_URL_PREFIX) + settings.page;
        webkit_web_view_load_uri(view, url.c_str());
        gtk::show_window(window);
        m_windows.emplace(settings.label, std::move(record));
        return {};
    }

    bool has_window(std::string_view label) const override { return find(label) != nullptr; }

    void restore_window(std::string_view label) override {
        if (auto* record = find(label)) {
            gtk::restore_window(record->window);
        }
    }

    void show_window(std::string_view label) override {
        if (auto* record = find(label)) {
            gtk::show_window(record->window);
        }
    }

    void focus_window(std::string_view label) override {
        if (auto* record = find(label)) {
            gtk_window_present(record->window);
        }
    }

    void set_close_handler(std::string_view label, std::function<bool()> allow_close) override {
        if (auto* record = find(label)) {
            record->allow_close = std::move(allow_close);
        }
    }

    void emit(std::string_view label, std::string_view event, const Json& payload) override {
        std::string script = "window.__penrookHostEvent&&window.__penrookHostEvent(";
        script += Json(event).dump();
        script += ',';
        script += payload.dump(-1, ' ', false, Json::error_handler_t::replace);
        script += ')';
        (void)evaluate_script(label, std::move(script));
    }

    std::expected<void, std::string> evaluate_script(std::string_view label, std::string script) override {
        auto* record = find(label);
        if (record == nullptr) {
            return std::unexpected("no window labelled " + std::string(label));
        }
        webkit_web_view_evaluate_javascript(record->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
        return {};
    }

    void quit() override {
        if (m_app != nullptr) {
            g_application_quit(G_APPLICATION(m_app));
        }
    }

    void dispatch(std::function<void()> task) override {
        using Task = std::function<void()>;
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            +[](gpointer data) -> gboolean {
                (*static_cast<Task*>(data))();
                return G_SOURCE_REMOVE;
            },
            new Task(std::move(task)), +[](gpointer data) { delete static_cast<Task*>(data); });
    }

    std::expected<void, std::string> open_url(const std::string& url) override {
        GError* raw_error = nullptr;
        if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw_error)) {
            GErrorPtr error(raw_error);
            return std::unexpected(std::string(error->message));
        }
        return {};
    }

    std::expected<std::optional<std::string>, std::string> open_file_dialog(const FileDialogOptions& options) override {
        return run_file_dialog(options, GTK_FILE_CHOOSER_ACTION_OPEN);
    }

    std::expected<std::optional<std::string>, std::string> save_file_dialog(const FileDialogOptions& options) override {
        return run_file_dialog(options, GTK_FILE_CHOOSER_ACTION_SAVE);
    }

    std::vector<std::string> page_origins() const override { return desktop_page_origins(); }

    void forget_window(const std::string& label) { m_windows.erase(label); }

    void on_command(Window& window, JSCValue* message, WebKitScriptMessageReply* reply) {
        // Only the application's own page may call the host.
        if (!is_page_uri(webkit_web_view_get_uri(window.view))) {
            webkit_script_message_reply_return_error_message(reply, "Untrusted caller");
            return;
        }
        Json request;
        if (jsc_value_is_string(message)) {
            GCharPtr text(jsc_value_to_string(message));
            request = Json::parse(text.get(), nullptr, false);
        }
        if (!request.is_object() || !request.contains("command") || !request["command"].is_string()) {
            webkit_script_message_reply_return_error_message(reply, "Malformed host command");
            return;
        }
        const std::string name = request["command"].get<std::string>();
        auto found = m_commands.find(name);
        if (found == m_commands.end()) {
            webkit_script_message_reply_return_error_message(reply, ("Unknown command: " + name).c_str());
            return;
        }
        Json args = request.contains("args") ? request["args"] : Json::object();
        CommandContext context{window.label};
        const Command& command = found->second;
        if (command.thread == CommandThread::ui) {
            send_reply(jsc_value_get_context(message), reply, command.handler(args, context));
            return;
        }
        // The reply and the JS context must outlive the worker's run.
        JSCContext* js_context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
        webkit_script_message_reply_ref(reply);
        m_pool.submit([this, handler = command.handler, args = std::move(args), context, js_context, reply] {
            auto result = std::make_shared<CommandResult>(handler(args, context));
            dispatch([this, result, js_context, reply] {
                send_reply(js_context, reply, std::move(*result));
                webkit_script_message_reply_unref(reply);
                g_object_unref(js_context);
            });
        });
    }

private:
    int on_command_line(GApplicationCommandLine* line) {
        if (g_application_command_line_get_is_remote(line)) {
            int argc = 0;
            gchar** argv = g_application_command_line_get_arguments(line, &argc);
            std::vector<std::string> args(argv, argv + argc);
            g_strfreev(argv);
            const gchar* cwd = g_application_command_line_get_cwd(line);
            if (m_config.on_second_launch) {
                m_config.on_second_launch(std::move(args), cwd != nullptr ? cwd : "");
            }
            return 0;
        }
        if (!m_started) {
            m_started = true;
            create_web_context();
            if (m_config.on_start) {
                m_config.on_start();
            }
        }
        return 0;
    }

    void create_web_context() {
        m_web_context = webkit_web_context_get_default();
        webkit_web_context_set_cache_model(m_web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        if (m_automation) {
            allow_automation();
        }
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_web_context);
        webkit_security_manager_register_uri_scheme_as_secure(security, PAGE_SCHEME);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, PAGE_SCHEME);
        webkit_web_context_register_uri_scheme(
            m_web_context, PAGE_SCHEME, +[](WebKitURISchemeRequest* request, gpointer) { serve_asset(request); },
            nullptr, nullptr);
        for (const auto& scheme : m_schemes) {
            webkit_security_manager_register_uri_scheme_as_secure(security, scheme->name.c_str());
            webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme->name.c_str());
            webkit_web_context_register_uri_scheme(
                m_web_context, scheme->name.c_str(),
                +[](WebKitURISchemeRequest* request, gpointer data) {
                    serve_custom(request, *static_cast<CustomScheme*>(data));
                },
                scheme.get(), nullptr);
        }
    }

    // WebDriver sessions (WebKitWebDriver) drive the main window's page, for
    // benchmarks and tests in the real engine. Only a launch with
    // PENROOK_AUTOMATION set accepts them.
    void allow_automation() {
        webkit_web_context_set_automation_allowed(m_web_context, TRUE);
        g_signal_connect(m_web_context, "automation-started",
                         G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                             WebKitApplicationInfo* info = webkit_application_info_new();
                             webkit_application_info_set_name(info, "Penrook");
                             webkit_automation_session_set_application_info(session, info);
                             webkit_application_info_unref(info);
                             g_signal_connect(
                                 session, "create-web-view",
                                 G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                                     auto* shell = static_cast<GtkShell*>(data);
                                     Window* main =
                                         shell->m_windows.empty() ? nullptr : shell->m_windows.begin()->second.get();
                                     return main != nullptr ? main->view : nullptr;
                                 }),
                                 self);
                         }),
                         this);
    }

    static void serve_asset(WebKitURISchemeRequest* request) {
        if (!is_page_uri(webkit_uri_scheme_request_get_uri(request))) {
            finish_with(request, {404, {{"Content-Type", "text/plain; charset=utf-8"}}, "Not found"});
            return;
        }
        std::string path = webkit_uri_scheme_request_get_path(request);
        if (path.empty() || path == "/") {
            path = "/index.html";
        }
        GBytes* bytes = path.find("..") == std::string::npos
                            ? g_resource_lookup_data(penrook_page_get_resource(), (RESOURCE_PREFIX + path).c_str(),
                                                     G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr)
                            : nullptr;
        if (bytes == nullptr) {
            finish_with(request, {404, {{"Content-Type", "text/plain; charset=utf-8"}}, "Not found"});
            return;
        }
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        SchemeResponse response{200,
                                {{"Content-Type", std::string(content_type_for(path))},
                                 {"Content-Security-Policy", std::string(page::PAGE_CSP)},
                                 {"Cache-Control", "no-cache"}},
                                std::string(data, size)};
        g_bytes_unref(bytes);
        finish_with(request, response);
    }

    static void serve_custom(WebKitURISchemeRequest* request, const CustomScheme& scheme) {
        SchemeRequest incoming;
        const char* method = webkit_uri_scheme_request_get_http_method(request);
        incoming.method = method != nullptr ? method : "GET";
        incoming.path = webkit_uri_scheme_request_get_path(request);
        if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
            soup_message_headers_foreach(
                headers,
                +[](const char* name, const char* value, gpointer data) {
                    static_cast<HeaderList*>(data)->emplace_back(name, value);
                },
                &incoming.headers);
        }
        GObjectPtr<GInputStream> body(webkit_uri_scheme_request_get_http_body(request));
        incoming.body = read_all(body.get());
        finish_with(request, scheme.responder(incoming));
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self) {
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
        std::string_view target = uri != nullptr ? uri : "";
        if (webkit_navigation_action_is_user_gesture(action) &&
            (target.starts_with("https://") || target.starts_with("http://") || target.starts_with("mailto:"))) {
            if (auto opened = static_cast<GtkShell*>(self)->open_url(std::string(target)); !opened) {
                std::fprintf(stderr, "penrook: could not open %s: %s\n", uri, opened.error().c_str());
            }
        }
        return TRUE;
    }

    static void send_reply(JSCContext* js_context, WebKitScriptMessageReply* reply, CommandResult result) {
        if (!result) {
            webkit_script_message_reply_return_error_message(reply, result.error().c_str());
            return;
        }
        std::string text = result->dump(-1, ' ', false, Json::error_handler_t::replace);
        GObjectPtr<JSCValue> value(jsc_value_new_string(js_context, text.c_str()));
        webkit_script_message_reply_return_value(reply, value.get());
    }

    std::expected<std::optional<std::string>, std::string> run_file_dialog(const FileDialogOptions& options,
                                                                           GtkFileChooserAction action) {
        if (std::this_thread::get_id() == m_ui_thread) {
            return std::unexpected(std::string("A file dialog was requested on the interface thread"));
        }
        using Answer = std::expected<std::optional<std::string>, std::string>;
        auto answer = std::make_shared<std::promise<Answer>>();
        auto future = answer->get_future();
        dispatch([this, options, action, answer] {
            Window* owner = find(options.owner_window);
            GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
                options.title.c_str(), owner != nullptr ? owner->window : nullptr, action, nullptr, nullptr);
            gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
            for (const auto& filter : options.filters) {
                GtkFileFilter* patterns = gtk_file_filter_new();
                gtk_file_filter_set_name(patterns, filter.name.c_str());
                for (const auto& extension : filter.extensions) {
                    // Patterns are case-sensitive here; accept .HTML as well.
                    gtk_file_filter_add_pattern(patterns, ("*." + extension).c_str());
                    GCharPtr upper(g_ascii_strup(extension.c_str(), -1));
                    gtk_file_filter_add_pattern(patterns, (std::string("*.") + upper.get()).c_str());
                }
                gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), patterns);
            }
            if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
#if GTK_MAJOR_VERSION < 4
                gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
#endif
                gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), options.suggested_name.c_str());
            }
            auto* pending = new std::shared_ptr<std::promise<Answer>>(answer);
            g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, int response, gpointer data) {
                                 std::unique_ptr<std::shared_ptr<std::promise<Answer>>> pending(
                                     static_cast<std::shared_ptr<std::promise<Answer>>*>(data));
                                 std::optional<std::string> chosen;
                                 if (response == GTK_RESPONSE_ACCEPT) {
                                     GObjectPtr<GFile> file(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
                                     GCharPtr path(file ? g_file_get_path(file.get()) : nullptr);
                                     if (path) {
                                         chosen = path.get();
                                     }
                                 }
                                 (*pending)->set_value(chosen);
                                 g_object_unref(dialog);
                             }),
                             pending);
            gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
        });
        return future.get();
    }

    Window* find(std::string_view label) const {
        auto found = m_windows.find(std::string(label));
        return found == m_windows.end() ? nullptr : found->second.get();
    }

    AppContext m_context;
    ShellConfig m_config;
    std::thread::id m_ui_thread;
    TaskPool m_pool;
    GtkApplication* m_app = nullptr;
    WebKitWebContext* m_web_context = nullptr;  // the default context, not owned
    bool m_started = false;
    const bool m_automation = std::getenv("PENROOK_AUTOMATION") != nullptr;
    std::vector<std::unique_ptr<CustomScheme>> m_schemes;
    std::map<std::string, Command, std::less<>> m_commands;
    std::map<std::string, std::unique_ptr<Window>, std::less<>> m_windows;
};

}  // namespace

std::vector<std::string> desktop_page_origins() {
    return {PAGE_ORIGIN};
}

std::expected<AppContext, std::string> create_app_context(std::string app_id) {
    // A build whose page bundle lacks its start page cannot show anything.
    GResource* bundle = penrook_page_get_resource();
    char** children = bundle != nullptr ? g_resource_enumerate_children(bundle, RESOURCE_PREFIX,
                                                                        G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr)
                                        : nullptr;
    if (children == nullptr) {
        return std::unexpected(std::string("the page bundle is missing from the executable"));
    }
    std::size_t count = g_strv_length(children);
    bool has_index = g_strv_contains(children, "index.html");
    g_strfreev(children);
    if (!has_index) {
        return std::unexpected(std::string("the page bundle has no index.html"));
    }
    return AppContext{std::move(app_id), count};
}

std::expected<std::unique_ptr<Shell>, std::string> create_shell(const AppContext& context, ShellConfig config) {
    if (!g_application_id_is_valid(context.app_id.c_str())) {
        return std::unexpected("Invalid application id: " + context.app_id);
    }
    return std::make_unique<GtkShell>(context, std::move(config));
}

}  // namespace penrook::platform
