// The GTK 3 + WebKitGTK backend of the webview application shell.
//
// One GtkApplication gives the single-instance lock over the session bus
// (a later launch's argv and working directory arrive as a remote command
// line). One WebKitWebContext serves the page bundle on penrook://app and the
// host's custom schemes. Each window owns a webview with its own user content
// manager, through which the page's commands arrive with a reply handle.
// Every entry point checks that the caller is the application's own page:
// WebKitGTK applies no CORS check to custom schemes.
//
// The shell's parts live in files of their own beside this one: windows,
// page commands, schemes, file dialogs, PDF printing, recent files and
// automation.
#pragma once

// Built against GTK 3 and webkit2gtk-4.1 only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/crash_guard.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/pending_answers.hpp"
#include "platform/shell.hpp"
#include "platform/task_pool.hpp"

// The page bundle, compiled in by the build; taking it by name also keeps
// the linker from dropping it.
extern "C" GResource* penrook_page_get_resource(void);

namespace penrook::platform::gtk {

inline constexpr const char* PAGE_SCHEME = "penrook";
inline constexpr const char* PAGE_ORIGIN = "penrook://app";
inline constexpr const char* PAGE_URL_PREFIX = "penrook://app/";
inline constexpr const char* RESOURCE_PREFIX = "/com/halberk/penrook/page";
inline constexpr const char* COMMAND_HANDLER = "penrook";
inline constexpr unsigned WORKER_THREADS = 4;

inline bool is_page_uri(const char* uri) {
    return uri != nullptr && std::string_view(uri).starts_with(PAGE_URL_PREFIX);
}

// Builds made for testing: with PENROOK_AUTOMATION and PENROOK_TEST_UPDATE_FEED
// naming a loopback http origin ("http://127.0.0.1:PORT"), the page reads its
// update feed there (the page's update-feed parameter) and its policy allows
// connecting to it. Empty otherwise, and always in other builds.
std::string test_update_feed();

class GtkShell;

// A window's record. Signal handlers on the window, its view and its
// content manager get the record as their data. The view and the content
// manager can outlive the window (they are torn down after its destroy
// handlers run, and the engine may hold them longer), so the record keeps
// references of its own and disconnects those handlers when it is freed.
struct Window {
    Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    ~Window();

    GtkShell* shell = nullptr;
    std::string label;
    GtkWindow* window = nullptr;  // owned by GTK; the record goes when it is destroyed
    GObjectPtr<WebKitWebView> view;
    GObjectPtr<WebKitUserContentManager> content;
    std::function<bool()> allow_close;
    // A close request the page was sent and has not taken yet: the probe
    // that answers once the page has run it, the timer of the shell's
    // patience, and the shell's own question while it shows.
    GObjectPtr<GCancellable> close_probe;
    guint close_timer = 0;
    GtkWidget* close_question = nullptr;
    CrashGuard page_stops;
    // The latest drag over the view (held, so that a new drag never shares
    // its address), whether it is one of files from outside, which the
    // window takes instead of the page, and whether its list was asked for.
    GObjectPtr<GdkDragContext> drag;
    bool drag_is_files = false;
    bool file_drop_requested = false;
    // Whether the view has drawn at all, and whether the page's ready frame
    // is still to be drawn (traced for start-up measurements).
    bool drawn = false;
    bool ready_frame_pending = false;
    // The page, loaded once the window is first drawn (or after a wait),
    // and the source that will load it.
    std::string url;
    guint load_source = 0;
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
    GtkShell(AppContext context, ShellConfig config);
    ~GtkShell() override;

    void register_scheme(std::string scheme, SchemeResponder responder) override;
    void register_command(std::string name, CommandThread thread, CommandHandler handler) override;
    void register_undecodable_handler(UndecodableHandler handler) override;
    int run(const std::vector<std::string>& argv) override;

    std::expected<void, std::string> open_window(const WindowSettings& settings) override;
    bool has_window(std::string_view label) const override;
    void restore_window(std::string_view label) override;
    void show_window(std::string_view label) override;
    void focus_window(std::string_view label) override;
    void set_close_handler(std::string_view label, std::function<bool()> allow_close) override;
    void close_window(std::string_view label) override;
    void emit(std::string_view label, std::string_view event, const Json& payload) override;
    std::expected<void, std::string> evaluate_script(std::string_view label, std::string script) override;
    void quit() override;
    void page_ready(std::string_view label) override;
    std::string set_spelling_language(std::string_view language) override;

    void dispatch(std::function<void()> task) override;
    std::expected<void, std::string> open_url(const std::string& url) override;
    void add_recent_document(const std::string& path, const std::string& mime_type) override;

    std::expected<std::optional<std::string>, std::string> open_file_dialog(const FileDialogOptions& options) override;
    std::expected<std::optional<std::string>, std::string> save_file_dialog(const FileDialogOptions& options) override;

    std::expected<void, std::string> print_to_pdf(std::string_view label, const PdfPaper& paper,
                                                  const std::string& file) override;

    std::vector<std::string> page_origins() const override;

    void forget_window(const std::string& label);
    void on_command(Window& window, JSCValue* message, WebKitScriptMessageReply* reply);
    void take_file_drops(Window& window);
    // The view's context menu: spelling and editing only (spelling.cpp).
    void trim_context_menu(Window& window);
    void files_dropped(const Window& window, std::vector<std::string> paths);
    // Starts loading the window's page.
    void load_page(Window& window);
    // Spell checking, put off until the first page is on screen, ready for
    // typing (at the latest a few seconds after it started loading): on an
    // idle turn of the loop, or after that while, unless started already.
    void start_spell_checking_soon();
    void start_spell_checking_later();
    // The view a WebDriver session drives: the first window's.
    WebKitWebView* automation_view() const;

private:
    static int on_command_line_signal(GApplication*, GApplicationCommandLine* line, gpointer self);
    static void on_shutdown(GApplication*, gpointer self);
    int on_command_line(GApplicationCommandLine* line);
    void create_web_context();
    void allow_automation();
    void start_spell_checking();
    static gboolean on_spelling_due(gpointer self);
    static constexpr guint SPELLING_AT_THE_LATEST_MS = 3000;

    static void send_reply(JSCContext* js_context, WebKitScriptMessageReply* reply, CommandResult result);

    std::expected<std::optional<std::string>, std::string> run_file_dialog(const FileDialogOptions& options,
                                                                           GtkFileChooserAction action);

    Window* find(std::string_view label) const;

    AppContext m_context;
    ShellConfig m_config;
    std::thread::id m_ui_thread;
    // Declared before the pool, which joins its workers when destroyed: a
    // worker waiting for a dialog or a print is let go by closing this first.
    PendingAnswers m_dialog_answers;
    TaskPool m_pool;
    GtkApplication* m_app = nullptr;
    WebKitWebContext* m_web_context = nullptr;  // made once, kept for the process
    bool m_started = false;
    bool m_spelling_started = false;
    bool m_spelling_language_set = false;
    const bool m_automation = std::getenv("PENROOK_AUTOMATION") != nullptr;
    std::vector<std::unique_ptr<CustomScheme>> m_schemes;
    std::map<std::string, Command, std::less<>> m_commands;
    UndecodableHandler m_undecodable;
    std::map<std::string, std::unique_ptr<Window>, std::less<>> m_windows;
};

}  // namespace penrook::platform::gtk
