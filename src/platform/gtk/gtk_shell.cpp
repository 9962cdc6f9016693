// The application: the single-instance lock, the event loop, hand-over of
// later launches, work dispatched to the UI thread, and the shell's factory.

#include "platform/gtk/gtk_shell.hpp"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/trace.hpp"

namespace penrook::platform {
namespace gtk {
namespace {

using Task = std::function<void()>;

gboolean run_task(gpointer task) {
    (*static_cast<Task*>(task))();
    return G_SOURCE_REMOVE;
}

void delete_task(gpointer task) {
    delete static_cast<Task*>(task);
}

// Whether a GPU can render here: a DRM render node is what GL drivers
// open for it. Without one (a virtual machine, a virtual or remote
// display) GL is a software renderer emulating a GPU.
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

// The engine composites every frame with GL. Through a software renderer
// that costs more than painting directly: the editor's first frame reached
// the screen a second after it was ready, and the engine's processes spent
// a quarter of a second more setting GL up (see bench/startup). So without
// a GPU the engine paints without compositing. Its own switch is an
// environment variable, read by this process and inherited by the web
// process; one the user set is kept.
void choose_compositing() {
    if (!has_render_node()) {
        g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
    }
}

}  // namespace

GtkShell::GtkShell(AppContext context, ShellConfig config)
    : m_context(std::move(context)),
      m_config(std::move(config)),
      m_ui_thread(std::this_thread::get_id()),
      m_pool(WORKER_THREADS) {}

GtkShell::~GtkShell() {
    m_dialog_answers.close();
    if (m_app != nullptr) {
        g_object_unref(m_app);
    }
}

void GtkShell::register_scheme(std::string scheme, SchemeResponder responder) {
    m_schemes.push_back(std::make_unique<CustomScheme>(CustomScheme{std::move(scheme), std::move(responder)}));
}

void GtkShell::register_command(std::string name, CommandThread thread, CommandHandler handler) {
    m_commands.insert_or_assign(std::move(name), Command{thread, std::move(handler)});
}

void GtkShell::register_undecodable_handler(UndecodableHandler handler) {
    m_undecodable = std::move(handler);
}

int GtkShell::run(const std::vector<std::string>& argv) {
    // Before the engine starts; the worker threads are idle.
    choose_compositing();
    auto flags =
        static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE |
                                       (m_config.instance == InstanceMode::isolated ? G_APPLICATION_NON_UNIQUE : 0));
    // The program name becomes the windows' class, which desktop entries
    // match (StartupWMClass), and names the engine's data folders.
    g_set_prgname(m_config.app_id.c_str());
    m_app = gtk_application_new(m_config.app_id.c_str(), flags);
    g_signal_connect(m_app, "command-line", G_CALLBACK(on_command_line_signal), this);
    g_signal_connect(m_app, "shutdown", G_CALLBACK(on_shutdown), this);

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

void GtkShell::quit() {
    if (m_app != nullptr) {
        g_application_quit(G_APPLICATION(m_app));
    }
}

void GtkShell::dispatch(std::function<void()> task) {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new Task(std::move(task)), delete_task);
}

std::expected<void, std::string> GtkShell::open_url(const std::string& url) {
    GError* raw_error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw_error)) {
        GErrorPtr error(raw_error);
        return std::unexpected(std::string(error->message));
    }
    return {};
}

std::vector<std::string> GtkShell::page_origins() const {
    return desktop_page_origins();
}

int GtkShell::on_command_line_signal(GApplication*, GApplicationCommandLine* line, gpointer self) {
    return static_cast<GtkShell*>(self)->on_command_line(line);
}

// The event loop has stopped: a dialog still open will never answer.
void GtkShell::on_shutdown(GApplication*, gpointer self) {
    static_cast<GtkShell*>(self)->m_dialog_answers.close();
}

int GtkShell::on_command_line(GApplicationCommandLine* line) {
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
        trace("toolkit started");
        create_web_context();
        trace("web context ready");
        if (m_config.on_start) {
            m_config.on_start();
        }
    }
    return 0;
}

}  // namespace gtk

std::vector<std::string> desktop_page_origins() {
    return {gtk::PAGE_ORIGIN};
}

std::expected<AppContext, std::string> create_app_context(std::string app_id) {
    // A build whose page bundle lacks its start page cannot show anything.
    GResource* bundle = penrook_page_get_resource();
    char** children = bundle != nullptr ? g_resource_enumerate_children(bundle, gtk::RESOURCE_PREFIX,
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
    return std::make_unique<gtk::GtkShell>(context, std::move(config));
}

}  // namespace penrook::platform
