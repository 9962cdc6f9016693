#include "mcp/messages.hpp"

namespace penrook::mcp {

Json parse_error(std::string_view detail) {
    return Json{{"error", {{"code", -32700}, {"message", "Parse error: " + std::string(detail)}}},
                {"id", nullptr},
                {"jsonrpc", "2.0"}};
}

std::expected<Json, std::string> parse_message(std::string_view text) {
    try {
        return Json::parse(text);
    } catch (const Json::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
}

std::string to_compact_json(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Skeleton until the handler lands: every request is an unknown method.
std::optional<Json> handle_mcp_message(ToolHost&, const Json& message) {
    return Json{{"error", {{"code", -32601}, {"message", "Method not found"}}},
                {"id", message.is_object() && message.contains("id") ? message["id"] : Json(nullptr)},
                {"jsonrpc", "2.0"}};
}

}  // namespace penrook::mcp
