// The one door between the host and the windowing toolkit. Everything the host
// needs from a webview application shell is here; the GTK/WebKitGTK backend in
// platform/gtk implements it, and a WebView2 backend would sit beside it.
// No toolkit type may appear in this header.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/scheme.hpp"

namespace penrook::platform {

using Json = nlohmann::json;

using SchemeResponder = std::function<SchemeResponse(const SchemeRequest&)>;

// Where a page-to-host command runs: at once on the UI thread, or on the
// shell's blocking-task pool (anything that touches files or waits).
enum class CommandThread { ui, worker };

struct CommandContext {
    std::string window_label;  // the window whose page made the call
};

using CommandResult = std::expected<Json, std::string>;
using CommandHandler = std::function<CommandResult(const Json& args, const CommandContext& context)>;
// The text of a command that did not decode as JSON, as the page sent it.
using UndecodableHandler = std::function<void(std::string_view text)>;

struct WindowSettings {
    std::string label;
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    std::string page = "index.html";  // asset path inside the page bundle
};

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without dots, e.g. "html"
};

struct FileDialogOptions {
    std::string title;
    std::string owner_window;  // label of the owning window
    std::vector<FileFilter> filters;
    std::string suggested_name;  // save dialogs only
    std::string folder;          // where the dialog starts; empty: the user's documents folder
};

// The paper a PDF is printed on, as the page lays it out: width and height
// in millimetres, already turned for landscape. The page's own print copy
// places everything on it, so the printer adds no margins.
struct PdfPaper {
    double width_mm = 0;
    double height_mm = 0;
};

enum class InstanceMode {
    single,    // take part in single-instance forwarding
    isolated,  // neither forward nor receive forwarded launches
};

struct ShellConfig {
    std::string app_id;
    InstanceMode instance = InstanceMode::single;
    // UI thread, once, in the process that owns the windows.
    std::function<void()> on_start;
    // UI thread, in the running instance: a later launch's full argument list
    // (program name included) and its working directory.
    std::function<void(std::vector<std::string> args, std::string cwd)> on_second_launch;
    // UI thread: files from outside the application dropped on a window,
    // as local paths in the order the drag gave them; never empty.
    std::function<void(std::string window_label, std::vector<std::string> paths)> on_files_dropped;
};

// A close request that the window's page has not taken after this long
// makes the shell ask the user itself (Shell::set_close_handler).
inline constexpr std::chrono::milliseconds CLOSE_ANSWER_WAIT{2000};

// That question, in every backend's own dialog: waiting is the default (also
// the answer of a dialog closed without choosing), and keeps the window and
// the page's request; closing without saving closes the window.
struct BusyPageQuestion {
    static constexpr std::string_view TITLE = "Penrook: the editor is busy";
    static constexpr std::string_view HEADING = "The editor is not responding";
    static constexpr std::string_view DETAIL =
        "Its page is busy and cannot ask about unsaved changes yet. Wait for it, or close the window now and "
        "lose any unsaved changes.";
    static constexpr std::string_view WAIT = "Wait";
    static constexpr std::string_view CLOSE = "Close without saving";
};

// Verified facts about the page bundle compiled into the executable, produced
// before the shell exists (the application context).
struct AppContext {
    std::string app_id;
    std::size_t asset_count = 0;
};

class Shell {
public:
    virtual ~Shell() = default;

    // Registration: before run().
    virtual void register_scheme(std::string scheme, SchemeResponder responder) = 0;
    virtual void register_command(std::string name, CommandThread thread, CommandHandler handler) = 0;
    // UI thread, after the page was told "Malformed host command": lets the
    // host end a wait that the lost command would have ended.
    virtual void register_undecodable_handler(UndecodableHandler handler) = 0;

    // Runs the event loop and answers its exit code. A launch that finds a
    // running instance forwards its arguments and working directory and
    // answers 0 without calling on_start.
    virtual int run(const std::vector<std::string>& argv) = 0;

    // UI thread only; from other threads go through dispatch().
    virtual std::expected<void, std::string> open_window(const WindowSettings& settings) = 0;
    virtual bool has_window(std::string_view label) const = 0;
    virtual void restore_window(std::string_view label) = 0;
    virtual void show_window(std::string_view label) = 0;
    virtual void focus_window(std::string_view label) = 0;
    // allow_close answers false to keep the window open, having asked the
    // window's page (by script) to close it when it agrees. Without a
    // handler the window closes at once; a page that loads again starts
    // without one. The page has taken the request once it has run the
    // handler's scripts: until then a further close request, the engine
    // reporting the page unresponsive, or CLOSE_ANSWER_WAIT passing shows
    // the BusyPageQuestion, so that a busy page never loses its work
    // unasked nor keeps its window against the user's choice.
    virtual void set_close_handler(std::string_view label, std::function<bool()> allow_close) = 0;
    // Closes the window without asking its close handler, once the current
    // event is done.
    virtual void close_window(std::string_view label) = 0;
    virtual void emit(std::string_view label, std::string_view event, const Json& payload) = 0;
    virtual std::expected<void, std::string> evaluate_script(std::string_view label, std::string script) = 0;
    virtual void quit() = 0;
    // The spell checker's language, from the language tag the document
    // declares ("en-GB", "de"; empty for none): the nearest one with an
    // installed dictionary, British English otherwise. Answers the
    // dictionary taken ("en_GB"), or empty where there is no spell checker.
    virtual std::string set_spelling_language(std::string_view) { return {}; }
    // The window's page is ready for typing: work put off until then
    // starts. Start-up measurements: with tracing on, the window is drawn
    // again and that drawing on screen is traced ("page drawn LABEL").
    virtual void page_ready(std::string_view) {}

    // Any thread.
    virtual void dispatch(std::function<void()> task) = 0;
    virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
    // A document file the user opened or saved joins the desktop's list of
    // recently used files (file choosers and launchers show it), in the
    // order of the calls, and is on disk before the process ends.
    virtual void add_recent_document(const std::string& path, const std::string& mime_type) = 0;

    // Worker threads only: these block until the user answers. nullopt = cancelled.
    virtual std::expected<std::optional<std::string>, std::string> open_file_dialog(
        const FileDialogOptions& options) = 0;
    virtual std::expected<std::optional<std::string>, std::string> save_file_dialog(
        const FileDialogOptions& options) = 0;

    // Worker threads only: prints the window's page as it stands, in print
    // media, to a PDF file at file (replacing what is there), with no dialog;
    // blocks until the engine has finished writing it or failed.
    virtual std::expected<void, std::string> print_to_pdf(std::string_view label, const PdfPaper& paper,
                                                          const std::string& file) {
        (void)label, (void)paper, (void)file;
        return std::unexpected(std::string("This window cannot print to a PDF file."));
    }

    // Origins under which this shell serves the application's own page.
    virtual std::vector<std::string> page_origins() const = 0;
};

// Loads and checks the page bundle; failure is fatal for start-up.
std::expected<AppContext, std::string> create_app_context(std::string app_id);

std::expected<std::unique_ptr<Shell>, std::string> create_shell(const AppContext& context, ShellConfig config);

// The origins the desktop shell serves its page from, known without a shell
// so that scheme handlers can be built before the window exists.
std::vector<std::string> desktop_page_origins();

}  // namespace penrook::platform
