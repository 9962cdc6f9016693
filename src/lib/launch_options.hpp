// The command line: print-and-exit options, port rules and launch options.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace penrook {

inline constexpr std::uint16_t DEFAULT_MCP_PORT = 47817;
inline constexpr const char* APP_ID = "com.halberk.penrook";
inline constexpr const char* PORT_ENV = "PENROOK_MCP_PORT";

struct LaunchOptions {
    std::vector<std::string> files;
    std::uint16_t port = DEFAULT_MCP_PORT;
    bool mcp = false;
    bool http = false;
    bool new_window = false;
};

std::expected<std::uint16_t, std::string> parse_port(std::string_view text);

std::expected<LaunchOptions, std::string> parse_launch_options(std::span<const std::string> arguments,
                                                               std::uint16_t default_port);

// The port default from PENROOK_MCP_PORT: unset or not valid UTF-8 gives
// DEFAULT_MCP_PORT, a set value must pass parse_port.
std::expected<std::uint16_t, std::string> default_port_from_environment();

// The stored text a print-and-exit option asks for, searched over every
// argument (program name excluded, "--" not special) in the fixed
// precedence help, version, guide, list, license. nullopt: start normally.
std::optional<std::string_view> print_and_exit_text(std::span<const std::string> arguments);

}  // namespace penrook
