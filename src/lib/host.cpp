#include "lib/host.hpp"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/process.hpp"
#include "platform/trace.hpp"

namespace penrook {
namespace {

using platform::CommandContext;
using platform::CommandResult;
using platform::CommandThread;
using platform::Json;

// The MCP messages themselves are handled by the agent interface; until it
// is part of the build the endpoint says so instead of pretending to work.
platform::SchemeResponse endpoint_without_handler(const platform::SchemeRequest&) {
    return {503, {{"Content-Type", "text/plain; charset=UTF-8"}}, "Penrook's MCP message handler is not available"};
}

void enable_http_or_report(Bridge& bridge) {
    if (auto enabled = bridge.set_http_enabled(true); !enabled) {
        std::fprintf(stderr, "penrook: %s\n", enabled.error().c_str());
    }
}

Json automation_info(const Bridge& bridge) {
    HttpStatus http = bridge.http_status();
    std::string exe = platform::executable_path();
    Json guide = nullptr;
    if (!exe.empty()) {
        auto candidate = std::filesystem::path(exe).parent_path() / "AGENTS.md";
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) {
            guide = candidate.string();
        }
    }
    return Json{{"exe_path", exe},
                {"guide_path", guide},
                {"http_error", http.error ? Json(*http.error) : Json(nullptr)},
                {"http_running", http.running},
                {"http_url", bridge.http_url()},
                {"stdio", bridge.stdio()}};
}

}  // namespace

std::unique_ptr<HostState> create_host_state(LaunchOptions options) {
    auto state = std::make_unique<HostState>();
    state->bridge = std::make_shared<Bridge>(options.port, options.mcp, endpoint_without_handler);
    state->options = std::move(options);
    return state;
}

void setup_host(platform::Shell& app, HostState& state) {
    state.bridge->set_app(&app);
    if (state.options.http) {
        enable_http_or_report(*state.bridge);
    }
    // The stdio transport (for --mcp) arrives with the MCP message handler.
}

void handle_second_launch(platform::Shell& app, HostState& state, const std::vector<std::string>& arguments,
                          const std::string& working_directory) {
    std::span<const std::string> after_program(arguments);
    if (!after_program.empty()) {
        after_program = after_program.subspan(1);
    }
    // A forwarded launch passed the same parse in its own process; should it
    // not parse here, leave the running editor and its document untouched.
    auto port = default_port_from_environment();
    if (!port) {
        std::fprintf(stderr, "penrook: %s\n", port.error().c_str());
        return;
    }
    auto options = parse_launch_options(after_program, *port);
    if (!options) {
        std::fprintf(stderr, "penrook: %s\n", options.error().c_str());
        return;
    }
    state.open_files.push(absolute_paths(options->files, working_directory));
    app.emit(MAIN_WINDOW, OPEN_FILES_EVENT, nullptr);
    if (options->http) {
        enable_http_or_report(*state.bridge);
    }
    if (app.has_window(MAIN_WINDOW)) {
        app.restore_window(MAIN_WINDOW);
        app.show_window(MAIN_WINDOW);
        app.focus_window(MAIN_WINDOW);
    }
}

void register_commands(platform::Shell& app, HostState& state) {
    app.register_command("take_open_files", CommandThread::ui, [&state](const Json&, const CommandContext&) {
        Json batches = Json::array();
        for (auto& batch : state.open_files.take_all()) {
            batches.push_back(std::move(batch));
        }
        if (platform::tracing()) {
            platform::trace("take_open_files " + batches.dump());
        }
        return CommandResult(std::move(batches));
    });
    app.register_command("automation_ready", CommandThread::ui, [&state](const Json&, const CommandContext&) {
        state.bridge->mark_ready();
        return CommandResult(nullptr);
    });
    app.register_command("automation_info", CommandThread::ui, [&state](const Json&, const CommandContext&) {
        return CommandResult(automation_info(*state.bridge));
    });
    app.register_command("automation_set_http", CommandThread::worker,
                         [&state](const Json& args, const CommandContext&) -> CommandResult {
                             if (!args.is_object() || !args.contains("enabled") || !args["enabled"].is_boolean()) {
                                 return std::unexpected(
                                     std::string("invalid args `enabled` for command "
                                                 "`automation_set_http`: expected a boolean"));
                             }
                             if (auto switched = state.bridge->set_http_enabled(args["enabled"].get<bool>());
                                 !switched) {
                                 return std::unexpected(switched.error());
                             }
                             return nullptr;
                         });
}

platform::WindowSettings main_window_settings() {
    return {.label = MAIN_WINDOW,
            .title = "Penrook",
            .width = 1400,
            .height = 900,
            .min_width = 800,
            .min_height = 600,
            .page = "index.html"};
}

}  // namespace penrook
