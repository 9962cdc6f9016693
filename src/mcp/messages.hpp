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

#include "platform/shell.hpp"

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
    // Prints the page's prepared print copy to a PDF file at file on the
    // paper, replacing what is there.
    virtual std::expected<void, std::string> print_pdf(const platform::PdfPaper& paper, const std::string& file) {
        (void)paper, (void)file;
        return std::unexpected(std::string("This host cannot print to a PDF file."));
    }
};

inline constexpr std::string_view SERVER_NAME = "penrook";
inline constexpr std::string_view SERVER_TITLE = "Penrook";
inline constexpr std::string_view SERVER_VERSION = "1.1.8";

// What one batch may cost. A batch well within the request size limit can
// still ask for thousands of answers (every tools/list answer is the whole
// catalogue), all built in memory before the transport writes any; so the
// number of messages is checked before any is handled, and once the answers
// so far exceed the byte bound the remaining messages are not handled. The
// answer that crossed the bound is kept, so no handled call loses its answer
// and a batch costs at most the bound more than its largest single answer.
inline constexpr std::size_t MAX_BATCH_MESSAGES = 100;
inline constexpr std::size_t MAX_BATCH_ANSWER_BYTES = std::size_t{4} * 1024 * 1024;

// Both are -32600 answers with id null: the first is the whole answer to a
// batch with too many messages, the second ends the answers of a batch cut
// short.
inline constexpr std::string_view BATCH_TOO_LARGE = "Invalid request: batch too large";
inline constexpr std::string_view BATCH_ANSWERS_TOO_LARGE =
    "Invalid request: batch answers too large; the remaining messages were not handled";

struct BatchLimits {
    std::size_t max_messages = MAX_BATCH_MESSAGES;
    std::size_t max_answer_bytes = MAX_BATCH_ANSWER_BYTES;
};

// nullopt: the message gets no response (notifications, client responses,
// batches of those). Tests may pass smaller limits; the transports use the
// defaults.
std::optional<Json> handle_mcp_message(ToolHost& host, const Json& message, const BatchLimits& limits = {});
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
