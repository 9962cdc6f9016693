/*
 * Connects the shell's windows, launches and page commands to the automation bridge, the queue of
 * files to open and the document commands. Files from a later launch or a drop go into the queue
 * in HostState first and are then announced by an event that carries no data; the page collects
 * them with take_open_files. Commands that read an argument check its type first, and answer a
 * JSON value or an error text. The registered handlers hold references to the shell and the state,
 * so both must live as long as a handler can be called.
 */
#include "lib/host.hpp"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#include "documents/pdf_files.hpp"
#include "mcp/messages.hpp"
#include "mcp/transports.hpp"

#include "platform/process.hpp"
#include "platform/trace.hpp"

namespace penrook {
namespace {

using platform::CommandContext;
using platform::CommandResult;
using platform::CommandThread;
using platform::Json;

// A failure goes to stderr and no further, so neither start-up nor a later launch stops when HTTP
// cannot be enabled.
void enable_http_or_report(Bridge& bridge) {
    if (auto enabled = bridge.set_http_enabled(true); !enabled) {
        std::fprintf(stderr, "penrook: %s\n", enabled.error().c_str());
    }
}

// The same six keys are present in every answer: guide_path and http_error are null when there is
// nothing to give, while exe_path becomes an empty string.
Json automation_info(const Bridge& bridge) {
    HttpStatus http = bridge.http_status();
    std::string exe = platform::executable_path();
    Json guide = nullptr;
    if (!exe.empty()) {
        auto candidate = std::filesystem::path(exe).parent_path() / "AGENTS.md";
        std::error_code error;
        // With the error_code overload a folder that cannot be examined does not throw; it counts
        // as having no guide.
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

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

bool starts_with_ascii_case_insensitive(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != prefix[i]) {
            return false;
        }
    }
    return true;
}

// A host name or address as a URL may carry it: not empty, without the
// characters that end or split a host; an IPv6 literal in brackets.
bool is_url_host(std::string_view host) {
    if (host.empty()) {
        return false;
    }
    if (host.front() == '[') {
        // Three characters are the least that leaves something between the brackets; "[]" is
        // refused.
        if (host.size() < 3 || host.back() != ']') {
            return false;
        }
        for (char c : host.substr(1, host.size() - 2)) {
            bool hex = is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
            if (!hex && c != ':' && c != '.') {
                return false;
            }
        }
        return true;
    }
    // The colon is in the set because the caller has already split off the port at the last one:
    // "a:b:80" arrives here as "a:b" and is refused.
    constexpr std::string_view FORBIDDEN = "#%/:<>?@[\\]^|";
    return host.find_first_of(FORBIDDEN) == std::string_view::npos;
}

bool is_url_port(std::string_view port) {
    if (port.empty()) {
        return true;  // "host:" is the default port
    }
    // Five digits keep the value at 99999 or below, so the sum cannot overflow before the range
    // check. Leading zeros count as digits: "00080" passes as 80, "000080" does not.
    if (port.size() > 5) {
        return false;
    }
    unsigned value = 0;
    for (char c : port) {
        if (!is_ascii_digit(c)) {
            return false;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= 65535;
}

CommandResult open_in_browser(platform::Shell& app, const std::string& url) {
    if (auto opened = app.open_url(url); !opened) {
        return std::unexpected(opened.error());
    }
    return nullptr;
}

}  // namespace

// Cuts the text step by step without decoding anything. For "host:8443/give?x=1" after the scheme,
// the authority is "host:8443", which splits into the host "host" and the port "8443".
bool is_donation_address(std::string_view url) {
    if (url.size() > WEB_ADDRESS_LIMIT) {
        return false;
    }
    for (char c : url) {
        // Where char is signed, bytes from 128 up would be negative and fall under the limit of
        // 32; the cast lets UTF-8 text beyond ASCII through this check.
        auto byte = static_cast<unsigned char>(c);
        if (byte <= 32 || byte == 127) {
            return false;
        }
    }
    // An absolute https URL: the scheme, two slashes, then an authority
    // that ends at the path, query or fragment. A backslash ends it too, as
    // browsers read it as a slash in web addresses.
    constexpr std::string_view SCHEME = "https://";
    if (!starts_with_ascii_case_insensitive(url, SCHEME)) {
        return false;
    }
    std::string_view rest = url.substr(SCHEME.size());
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
    // Any user information, even an empty one, is refused.
    if (authority.find('@') != std::string_view::npos) {
        return false;
    }
    std::string_view host = authority;
    std::string_view port;
    std::size_t colon = authority.rfind(':');
    // A colon separates a port only when no bracket closes after it. "[::1]" stays whole as the
    // host, while "[::1]:443" gives "[::1]" and "443".
    if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    // Without a colon the port is still empty here, which is_url_port accepts.
    return is_url_host(host) && is_url_port(port);
}

// Each part must be "0" or start with another digit: "1.0.3" passes, "1.01.3" does not. The
// numbers are never converted, so their length has no limit here.
bool is_release_version(std::string_view version) {
    int parts = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t end = version.find('.', start);
        std::string_view part = version.substr(start, end == std::string_view::npos ? end : end - start);
        if (part.empty() || (part.size() > 1 && part.front() == '0')) {
            return false;
        }
        for (char c : part) {
            if (!is_ascii_digit(c)) {
                return false;
            }
        }
        ++parts;
        if (end == std::string_view::npos) {
            break;
        }
        // After a trailing dot, start equals the size; substr still allows that and gives an empty
        // part, so "1.2.3." is refused on the next round.
        start = end + 1;
    }
    return parts == 3;
}

// The version is inserted without escaping, so it must have passed is_release_version first.
// "1.1.10" gives a file name of "penrook_1.1.10_amd64.deb".
std::string update_download_url(std::string_view version) {
    // This build's installer is the Debian package the release publishes.
    return std::string("https://") + MAKER_SITE + "/Penrook/penrook_" + std::string(version) + "_amd64.deb";
}

void handle_dropped_files(platform::Shell& app, HostState& state, const std::string& window_label,
                          const std::vector<std::string>& paths) {
    // A drop has no working directory to join to, so a relative path would stay as it is.
    OpenFileBatch batch = absolute_paths(paths, std::nullopt);
    if (batch.empty()) {
        return;
    }
    // The batch must be queued before the event goes out, or a page that reacts at once could find
    // nothing to take.
    state.open_files.push(std::move(batch));
    app.emit(window_label, OPEN_FILES_EVENT, nullptr);
}

// HostState contains a mutex and cannot be moved; on the heap it can change owner while its
// address, which the command handlers refer to, stays the same.
std::unique_ptr<HostState> create_host_state(LaunchOptions options) {
    auto state = std::make_unique<HostState>();
    // Shared ownership lets the stdio thread of setup_host keep the bridge alive on its own.
    state->bridge = std::make_shared<Bridge>(options.port, options.mcp);
    state->options = std::move(options);
    return state;
}

void setup_host(platform::Shell& app, HostState& state) {
    // The bridge gets the shell before HTTP or stdio can bring it a first message.
    state.bridge->set_app(&app);
    if (state.options.http) {
        enable_http_or_report(*state.bridge);
    }
    if (state.options.mcp) {
        // The client that started this process owns the window; the end of
        // its standard input ends the process.
        std::thread([bridge = state.bridge, out = state.protocol_out] {
            // The detached thread may outlive HostState, so it holds its own copies of the bridge
            // pointer and the stream. A change to protocol_out after this point does not reach it.
            mcp::run_stdio_server(
                [bridge](const mcp::Json& message) { return mcp::handle_mcp_message(*bridge, message); }, out);
        }).detach();
    }
}

// Only the files and the http flag of the new launch take effect. The bridge was created with this
// process's port, and a port given by the later launch is not passed to it.
void handle_second_launch(platform::Shell& app, HostState& state, const std::vector<std::string>& arguments,
                          const std::string& working_directory) {
    std::span<const std::string> after_program(arguments);
    // subspan(1) is undefined on an empty span, so a launch without even a program name is let
    // through as one without arguments.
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
    // A launch without files queues nothing, yet the event is still sent; the page may then take
    // an empty list.
    state.open_files.push(absolute_paths(options->files, working_directory));
    app.emit(MAIN_WINDOW, OPEN_FILES_EVENT, nullptr);
    if (options->http) {
        enable_http_or_report(*state.bridge);
    }
    // If the window is absent, the batch stays queued until a page calls take_open_files.
    if (app.has_window(MAIN_WINDOW)) {
        app.restore_window(MAIN_WINDOW);
        app.show_window(MAIN_WINDOW);
        app.focus_window(MAIN_WINDOW);
    }
}

void register_commands(platform::Shell& app, HostState& state) {
    // The page answers its window's close requests from now on: it asks
    // about unsaved work, then closes the window itself.
    app.register_command("watch_close_requests", CommandThread::ui,
                         [&app](const Json&, const CommandContext& context) -> CommandResult {
                             // The close handler runs after this command has returned, so it
                             // captures a copy of the label rather than the context.
                             const std::string label = context.window_label;
                             app.set_close_handler(label, [&app, label] {
                                 app.emit(label, CLOSE_REQUESTED_EVENT, nullptr);
                                 // False keeps the window open; the page ends it later through
                                 // close_window.
                                 return false;
                             });
                             return nullptr;
                         });
    app.register_command("close_window", CommandThread::ui,
                         [&app](const Json&, const CommandContext& context) -> CommandResult {
                             app.close_window(context.window_label);
                             return nullptr;
                         });
    app.register_command("take_open_files", CommandThread::ui, [&state](const Json&, const CommandContext&) {
        Json batches = Json::array();
        // Taking empties the queue, so each batch is handed over once. Two launches give an array
        // of two arrays of paths, and an empty queue gives an empty array.
        for (auto& batch : state.open_files.take_all()) {
            batches.push_back(std::move(batch));
        }
        if (platform::tracing()) {
            platform::trace("take_open_files " + batches.dump());
        }
        return CommandResult(std::move(batches));
    });
    app.register_command("update_platform", CommandThread::ui,
                         [](const Json&, const CommandContext&) { return CommandResult(UPDATE_PLATFORM); });
    app.register_command(
        "open_donation_url", CommandThread::ui, [&app](const Json& args, const CommandContext&) -> CommandResult {
            // The order matters: args is const, so indexing cannot add a missing key and is only
            // valid once contains has found it. The other commands with arguments check in the
            // same order.
            if (!args.is_object() || !args.contains("url") || !args["url"].is_string()) {
                return std::unexpected(
                    std::string("invalid args `url` for command `open_donation_url`: expected a string"));
            }
            const std::string url = args["url"].get<std::string>();
            if (!is_donation_address(url)) {
                return std::unexpected(std::string(INVALID_DONATION_ADDRESS));
            }
            return open_in_browser(app, url);
        });
    app.register_command(
        "open_update_download", CommandThread::ui, [&app](const Json& args, const CommandContext&) -> CommandResult {
            if (!args.is_object() || !args.contains("version") || !args["version"].is_string()) {
                return std::unexpected(
                    std::string("invalid args `version` for command `open_update_download`: expected a string"));
            }
            const std::string version = args["version"].get<std::string>();
            // The page supplies only the version; the site and the file name are fixed by the
            // host.
            if (!is_release_version(version)) {
                return std::unexpected(std::string(INVALID_RELEASE_VERSION));
            }
            return open_in_browser(app, update_download_url(version));
        });
    // The page is ready for typing: its interface is built, the editor has
    // the caret and its first frame is done. Start-up measurements end here
    // (and at the window's next drawing, which shows that frame); the page's
    // own marks (ms since its navigation began) come along.
    app.register_command("page_ready", CommandThread::ui, [&app](const Json& args, const CommandContext& context) {
        // The marks are turned into text only while tracing, and their shape is not checked.
        if (platform::tracing()) {
            platform::trace("page marks " + context.window_label + " " + args.dump());
            platform::trace("page ready " + context.window_label);
        }
        app.page_ready(context.window_label);
        return CommandResult(nullptr);
    });
    // The document's declared language (a tag, or empty); answers the
    // dictionary the spell checker took.
    app.register_command(
        "set_spelling_language", CommandThread::ui, [&app](const Json& args, const CommandContext&) -> CommandResult {
            if (!args.is_object() || !args.contains("language") || !args["language"].is_string()) {
                return std::unexpected(
                    std::string("invalid args `language` for command `set_spelling_language`: expected a string"));
            }
            return Json{{"language", app.set_spelling_language(args["language"].get<std::string>())}};
        });
    app.register_command("automation_ready", CommandThread::ui, [&state](const Json&, const CommandContext&) {
        state.bridge->mark_ready();
        return CommandResult(nullptr);
    });
    app.register_command(
        "automation_reply", CommandThread::ui, [&state](const Json& args, const CommandContext&) -> CommandResult {
            // An id of 5 passes, while -5 and 5.0 are refused.
            if (!args.is_object() || !args.contains("id") || !args["id"].is_number_unsigned()) {
                return std::unexpected(
                    std::string("invalid args `id` for command `automation_reply`: expected an unsigned integer"));
            }
            // A missing reply is passed on as null, so the bridge still hears about this id.
            Json reply = args.contains("reply") ? args["reply"] : Json(nullptr);
            state.bridge->deliver_reply(args["id"].get<std::uint64_t>(), std::move(reply));
            return nullptr;
        });
    // A reply the host cannot read still ends its call, rather than leaving
    // it to time out.
    app.register_undecodable_handler([&state](std::string_view text) { state.bridge->fail_undecodable_reply(text); });
    app.register_command("automation_info", CommandThread::ui, [&state](const Json&, const CommandContext&) {
        return CommandResult(automation_info(*state.bridge));
    });
    // Unlike its neighbours this runs on a worker, so the bridge may be switched while the UI
    // thread reads its status or delivers a reply.
    app.register_command("automation_set_http", CommandThread::worker,
                         [&state](const Json& args, const CommandContext&) -> CommandResult {
                             if (!args.is_object() || !args.contains("enabled") || !args["enabled"].is_boolean()) {
                                 return std::unexpected(
                                     std::string("invalid args `enabled` for command "
                                                 "`automation_set_http`: expected a boolean"));
                             }
                             // Here the error goes back to the page instead of to stderr as at
                             // launch.
                             if (auto switched = state.bridge->set_http_enabled(args["enabled"].get<bool>());
                                 !switched) {
                                 return std::unexpected(switched.error());
                             }
                             return nullptr;
                         });
    register_document_commands(app, state.documents);
    // Exports run on the worker pool with a reference to these documents, so the state must
    // outlast them.
    register_pdf_commands(app, state.documents);
}

// The label must stay MAIN_WINDOW: a later launch sends its event to that label and raises the
// window by it.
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
