/*
 * Turns raw command line words and one environment variable into a port, launch options or a
 * stored text to print. Failures come back as ready-to-print messages, and user text quoted in
 * them goes through to_valid_utf8 first. run_penrook calls print_and_exit_text first, then
 * default_port_from_environment, whose port it hands to parse_launch_options; the order matters
 * because parse_launch_options rejects --help and its siblings as unknown options.
 */
#include "lib/launch_options.hpp"

#include <algorithm>
#include <cstdlib>

#include "lib/utf8.hpp"
#include "resources/stored_texts.hpp"

namespace penrook {

std::expected<std::uint16_t, std::string> parse_port(std::string_view text) {
    // The text comes from the command line or the environment, any bytes.
    auto fail = [&] { return std::unexpected("Port must be an integer from 1 to 65535: " + to_valid_utf8(text)); };
    // One leading plus is dropped and leading zeros add nothing, so "+0080" gives 80, while "+",
    // "-1" and " 80" fail.
    std::string_view digits = text;
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return fail();
    }
    // Once at 70000 the value stays there: "999999" goes from 9999 to 70000, then the next digit
    // gives 700009, which is cut back again, so 32 bits never overflow.
    std::uint32_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return fail();
        }
        // Saturate: any value above 65535 fails the same way however long.
        value = std::min<std::uint32_t>(value * 10 + static_cast<std::uint32_t>(c - '0'), 70000);
    }
    if (value < 1 || value > 65535) {
        return fail();
    }
    return static_cast<std::uint16_t>(value);
}

// The last port given wins, and a plain --mcp-http after --mcp-http=5000 keeps 5000. The first bad
// argument ends the parse.
std::expected<LaunchOptions, std::string> parse_launch_options(std::span<const std::string> arguments,
                                                               std::uint16_t default_port) {
    LaunchOptions options;
    options.port = default_port;
    bool files_only = false;
    for (const std::string& argument : arguments) {
        if (files_only) {
            options.files.push_back(argument);
        } else if (argument == "--") {
            files_only = true;
        } else if (argument == "--mcp") {
            options.mcp = true;
        } else if (argument == "--agent" || argument == "--mcp-http") {
            options.http = true;
        } else if (argument == "--new-window") {
            options.new_window = true;
        } else if (argument.starts_with("--mcp-http=")) {
            options.http = true;
            auto port = parse_port(std::string_view(argument).substr(std::string_view("--mcp-http=").size()));
            if (!port) {
                return std::unexpected(port.error());
            }
            // A lone "-" is refused here too; a file name that begins with a dash has to follow
            // "--".
            options.port = *port;
        } else if (argument.starts_with('-')) {
            return std::unexpected("Unknown option: " + to_valid_utf8(argument) + ". Use --help.");
        } else {
            options.files.push_back(argument);
        }
    }
    return options;
}

std::expected<std::uint16_t, std::string> default_port_from_environment() {
    const char* value = std::getenv(PORT_ENV);
    // A variable set to nothing is valid UTF-8, so it reaches parse_port and fails instead of
    // giving the default.
    if (value == nullptr || !is_valid_utf8(value)) {
        return DEFAULT_MCP_PORT;
    }
    return parse_port(value);
}

std::optional<std::string_view> print_and_exit_text(std::span<const std::string> arguments) {
    auto any_of = [&](std::initializer_list<std::string_view> names) {
        return std::ranges::any_of(arguments, [&](const std::string& argument) {
            return std::ranges::find(names, std::string_view(argument)) != names.end();
        });
    };
    // The order of these checks is the precedence: "--version --help" prints the help.
    if (any_of({"--help", "-h"})) {
        return texts::help_text;
    }
    if (any_of({"--version", "-V"})) {
        return texts::version_line;
    }
    if (any_of({"--guide"})) {
        return texts::agent_guide;
    }
    if (any_of({"--list"})) {
        return texts::tool_catalogue;
    }
    if (any_of({"--license"})) {
        return texts::software_notice;
    }
    return std::nullopt;
}

}  // namespace penrook
