// The one MCP message handler both transports hand every decoded JSON-RPC
// message to: batches, the methods the host answers, the error table, tool
// dispatch and the tools the host answers itself. It keeps no state; any
// message may come first, and it runs on many transport threads at once.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace penrook::mcp {

// Objects are std::map-backed, so every object written has its keys in
// ascending byte order.
using Json = nlohmann::json;

// A tool's success: its result value and the extras merged over it.
struct ToolSuccess {
    Json value;
    Json extras = Json::object();
};
using ToolOutcome = std::expected<ToolSuccess, std::string>;

// What the handler needs from the rest of the host. The Bridge is the real
// one; tests of the handler give their own.
class ToolHost {
public:
    virtual ~ToolHost() = default;
    // Runs an editor operation in the page; failure is the call's message.
    virtual ToolOutcome run_in_page(const std::string& name, const Json& arguments) = 0;
    // Whether the application handle exists yet (agent_control only reports before).
    virtual bool has_app() const = 0;
    virtual std::expected<void, std::string> set_http_enabled(bool enabled) = 0;
};

inline constexpr std::string_view SERVER_NAME = "penrook";
inline constexpr std::string_view SERVER_TITLE = "Penrook";
inline constexpr std::string_view SERVER_VERSION = "1.1.8";

// nullopt: the message gets no response (notifications, client responses,
// batches of those).
std::optional<Json> handle_mcp_message(ToolHost& host, const Json& message);
std::optional<Json> handle_mcp_request(ToolHost& host, const Json& message);

ToolOutcome call_tool(ToolHost& host, const std::string& name, const Json& arguments);
Json tool_success_result(const Json& value, const Json& extras);
Json tool_error_result(const std::string& message);
std::expected<std::string, std::string> require_absolute_path(const Json& arguments);

// Deepest nesting of arrays and objects a message may have; deeper text is
// refused as a parse error, since writing and copying values recurse.
inline constexpr std::size_t MAX_MESSAGE_DEPTH = 512;

// The transports' own answer to text that is not JSON (id null).
Json parse_error(std::string_view detail);
// Parses one message; failure is the reader's description for parse_error.
std::expected<Json, std::string> parse_message(std::string_view text);
// Compact JSON text; text that is not valid UTF-8 is written with
// replacement characters rather than failing.
std::string to_compact_json(const Json& value);

}  // namespace penrook::mcp
