/*
 * Takes the process from its arguments to its exit code. Options that only print end it first;
 * then the port and options are parsed, the application context is created, and the host state and
 * shell are built around it. The shell's callbacks work on that one host state, and everything is
 * registered before the event loop starts. Each step that fails before the loop writes a line to
 * stderr and returns its own exit code at once.
 */
#include "lib/startup.hpp"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <system_error>

#include "lib/host.hpp"
#include "lib/launch_options.hpp"
#include "mcp/transports.hpp"
#include "native_core/core_scheme.hpp"
#include "platform/process.hpp"
#include "platform/trace.hpp"

namespace penrook {
namespace {

constexpr std::size_t CONTEXT_STACK_BYTES = 8 * 1024 * 1024;

// The view carries its own length and need not end in a null byte, hence fwrite instead of a
// string print.
void write_stdout(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The error_code overload reports a failure, such as a working directory that was deleted, as a
// value instead of an exception.
std::optional<std::string> current_directory() {
    std::error_code error;
    auto path = std::filesystem::current_path(error);
    if (error) {
        return std::nullopt;
    }
    return path.string();
}

}  // namespace

int run_penrook(const std::vector<std::string>& argv) {
    std::span<const std::string> arguments(argv);
    // Drops the program name; an empty argv is left as it is, since subspan(1) on it would be out
    // of range.
    if (!arguments.empty()) {
        arguments = arguments.subspan(1);
    }
    if (auto text = print_and_exit_text(arguments)) {
        write_stdout(*text);
        return 0;
    }

    // Checked even when an option names a port, so a bad variable stops the start despite
    // --mcp-http=5000.
    auto default_port = default_port_from_environment();
    if (!default_port) {
        std::fprintf(stderr, "%s\n", default_port.error().c_str());
        return EXIT_USAGE;
    }
    auto options = parse_launch_options(arguments, *default_port);
    if (!options) {
        std::fprintf(stderr, "%s\n", options.error().c_str());
        return EXIT_USAGE;
    }

    // Start-up measurements take the time from spawning to here as loading
    // and linking the executable (a launch that only prints or fails its
    // options traces nothing).
    platform::trace("host started");

    // Holds an error until the lambda fills it in on the other thread. Two failures are told apart
    // below: the thread could not be run, or it ran and creating the context failed.
    std::expected<platform::AppContext, std::string> context = std::unexpected(std::string());
    if (auto started = platform::run_on_thread_with_stack(CONTEXT_STACK_BYTES,
                                                          [&] { context = platform::create_app_context(APP_ID); });
        !started) {
        std::fprintf(stderr, "%s\n", started.error().c_str());
        return EXIT_CONTEXT_FAILED;
    }
    if (!context) {
        std::fprintf(stderr, "penrook: the generated application context failed during creation: %s\n",
                     context.error().c_str());
        return EXIT_CONTEXT_FAILED;
    }

    auto state = create_host_state(*options);
    if (state->options.mcp) {
        state->protocol_out = mcp::claim_protocol_output();
    }
    state->open_files.push(absolute_paths(state->options.files, current_directory()));

    // The callbacks capture this pointer by reference, so they see the value set after
    // create_shell returns. None of them may run before that, and the captured locals last because
    // the loop runs inside this function.
    platform::Shell* shell_handle = nullptr;
    platform::ShellConfig config;
    config.app_id = APP_ID;
    // Asking for HTTP alone keeps the single instance; only --mcp and --new-window isolate the
    // process.
    config.instance = (state->options.mcp || state->options.new_window) ? platform::InstanceMode::isolated
                                                                        : platform::InstanceMode::single;
    config.on_second_launch = [&](std::vector<std::string> forwarded, std::string cwd) {
        handle_second_launch(*shell_handle, *state, forwarded, cwd);
    };
    config.on_files_dropped = [&](std::string window_label, std::vector<std::string> paths) {
        handle_dropped_files(*shell_handle, *state, window_label, paths);
    };
    // setup_host comes before the window opens. Without a main window the shell is told to quit,
    // and the process ends with the code that run returns.
    config.on_start = [&] {
        setup_host(*shell_handle, *state);
        if (auto opened = shell_handle->open_window(main_window_settings()); !opened) {
            std::fprintf(stderr, "penrook: could not open the main window: %s\n", opened.error().c_str());
            shell_handle->quit();
        }
    };
    auto shell = platform::create_shell(*context, std::move(config));
    if (!shell) {
        std::fprintf(stderr, "penrook: the application could not be built: %s\n", shell.error().c_str());
        return 1;
    }
    shell_handle = shell->get();

    auto origins = shell_handle->page_origins();
    // The origins are copied into the handler, so it does not depend on this local.
    shell_handle->register_scheme(native_core::CORE_SCHEME, [origins](const platform::SchemeRequest& request) {
        return native_core::handleCoreRequest(request, origins);
    });
    register_commands(*shell_handle, *state);
    const int code = shell_handle->run(argv);
    // The shell goes before the host state: calls of agents still waiting
    // for its page end now instead of at their time limit.
    state->bridge->close();
    return code;
}

}  // namespace penrook
