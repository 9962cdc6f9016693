#include "mcp/messages.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>

#include "documents/base64.hpp"
#include "lib/utf8.hpp"
#include "platform/files.hpp"
#include "resources/stored_texts.hpp"

namespace penrook::mcp {
namespace {

constexpr std::array<std::string_view, 4> SUPPORTED_PROTOCOL_VERSIONS = {"2025-11-25", "2025-06-18", "2025-03-26",
                                                                         "2024-11-05"};

constexpr std::string_view SERVER_INSTRUCTIONS =
    "Penrook tools edit the live word processor. Read guide and get_state first. Preserve unsaved work; inspect "
    "get_document after edits and save_document to an absolute HTML path.";

// The reason given for a file to open that is not UTF-8 text, worded as the
// document reads of the page's own file commands word it.
constexpr std::string_view NOT_UTF8 = "stream did not contain valid UTF-8";

// Parsed on first use; a stored catalogue that does not parse is a build
// defect, which the tests catch.
const Json& tool_catalogue() {
    static const Json catalogue = Json::parse(texts::tool_catalogue);
    return catalogue;
}

bool is_catalogue_tool(const std::string& name) {
    const Json& catalogue = tool_catalogue();
    return std::any_of(catalogue.begin(), catalogue.end(), [&](const Json& tool) {
        auto found = tool.find("name");
        return found != tool.end() && found->is_string() && found->get_ref<const std::string&>() == name;
    });
}

// The member key of value, or null when value is no object or lacks it.
const Json* member(const Json& value, const char* key) {
    if (!value.is_object()) {
        return nullptr;
    }
    auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

Json success_response(const Json& id, Json result) {
    return Json{{"id", id}, {"jsonrpc", "2.0"}, {"result", std::move(result)}};
}

Json error_response(const Json& id, int code, std::string message) {
    return Json{{"error", {{"code", code}, {"message", std::move(message)}}}, {"id", id}, {"jsonrpc", "2.0"}};
}

Json initialize_result(const Json& params) {
    std::string_view version = SUPPORTED_PROTOCOL_VERSIONS.front();
    if (const Json* requested = member(params, "protocolVersion"); requested != nullptr && requested->is_string()) {
        const auto& text = requested->get_ref<const std::string&>();
        if (std::ranges::find(SUPPORTED_PROTOCOL_VERSIONS, text) != SUPPORTED_PROTOCOL_VERSIONS.end()) {
            version = text;
        }
    }
    return Json{{"capabilities", {{"tools", {{"listChanged", false}}}}},
                {"instructions", SERVER_INSTRUCTIONS},
                {"protocolVersion", version},
                {"serverInfo", {{"name", SERVER_NAME}, {"title", SERVER_TITLE}, {"version", SERVER_VERSION}}}};
}

Json tools_call(ToolHost& host, const Json& id, const Json& params) {
    const Json* name = member(params, "name");
    if (name == nullptr || !name->is_string()) {
        return error_response(id, -32602, "tools/call needs a name");
    }
    const std::string& tool = name->get_ref<const std::string&>();
    if (!is_catalogue_tool(tool)) {
        return error_response(id, -32602, "Unknown tool: " + tool);
    }
    Json arguments = Json::object();
    if (const Json* given = member(params, "arguments"); given != nullptr && !given->is_null()) {
        if (!given->is_object()) {
            return error_response(id, -32602, "arguments must be an object");
        }
        arguments = *given;
    }
    ToolOutcome outcome = call_tool(host, tool, arguments);
    if (!outcome) {
        return success_response(id, tool_error_result(outcome.error()));
    }
    // The guide's value already is the whole result: Markdown, not JSON.
    if (tool == "guide") {
        return success_response(id, std::move(outcome->value));
    }
    return success_response(id, tool_success_result(outcome->value, outcome->extras));
}

std::optional<Json> dispatch(ToolHost& host, const Json& message) {
    if (message.is_object()) {
        if (const Json* method = member(message, "method"); method != nullptr && method->is_string()) {
            const Json* id = member(message, "id");
            if (id == nullptr) {
                return std::nullopt;  // a notification: accepted, ignored
            }
            const Json* given_params = member(message, "params");
            const Json params = given_params != nullptr ? *given_params : Json::object();
            const std::string& name = method->get_ref<const std::string&>();
            if (name == "initialize") {
                return success_response(*id, initialize_result(params));
            }
            if (name == "ping") {
                return success_response(*id, Json::object());
            }
            if (name == "tools/list") {
                return success_response(*id, Json{{"tools", tool_catalogue()}});
            }
            if (name == "tools/call") {
                return tools_call(host, *id, params);
            }
            if (name == "resources/list") {
                return success_response(*id, Json{{"resources", Json::array()}});
            }
            if (name == "prompts/list") {
                return success_response(*id, Json{{"prompts", Json::array()}});
            }
            return error_response(*id, -32601, "Method not found: " + name);
        }
        if (message.contains("result") || message.contains("error")) {
            return std::nullopt;  // the client answering something
        }
        if (const Json* id = member(message, "id")) {
            return error_response(*id, -32600, "Invalid request");
        }
    }
    return error_response(nullptr, -32600, "Invalid request");
}

// The path's components as written, without empty ones and ".".
std::string last_component(std::string_view path) {
    std::string_view last;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (!part.empty() && part != ".") {
            last = part;
        }
        if (slash == std::string_view::npos) {
            break;
        }
        path.remove_prefix(slash + 1);
    }
    return last == ".." ? std::string() : std::string(last);
}

std::string ascii_lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// After the last dot of the last component; none when that dot leads it.
std::string extension_lower(std::string_view path) {
    const std::string name = last_component(path);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return {};
    }
    return ascii_lower(name.substr(dot + 1));
}

// The system would stop reading a path at its first NUL and so name
// another file than the one shown in every message; such paths name none.
bool names_a_file(const std::string& path) {
    return path.find('\0') == std::string::npos;
}

ToolOutcome open_document(ToolHost& host, const Json& arguments) {
    auto path = require_absolute_path(arguments);
    if (!path) {
        return std::unexpected(path.error());
    }
    auto cannot_read = [&](const std::string& reason) {
        return std::unexpected("Cannot read " + *path + ": " + reason);
    };
    if (!names_a_file(*path)) {
        return cannot_read(platform::os_error_text(EINVAL));
    }
    // Only regular files: a pipe or device under a document's name could
    // keep the read going for ever.
    auto bytes = platform::read_whole_file(std::filesystem::path(*path));
    if (!bytes) {
        return cannot_read(bytes.error().text);
    }
    const std::string name = last_component(*path);
    Json page_arguments = arguments;
    page_arguments["name"] = to_valid_utf8(name);
    if (ascii_lower(name).ends_with(".docx")) {
        // A Word file is bytes, not text; the page imports it from base64.
        page_arguments.erase("text");
        page_arguments["docx_base64"] = base64_encode(*bytes);
    } else {
        if (!is_valid_utf8(*bytes)) {
            return cannot_read(std::string(NOT_UTF8));
        }
        page_arguments.erase("docx_base64");
        page_arguments["text"] = std::move(*bytes);
    }
    return host.run_in_page("open_document", page_arguments);
}

std::expected<void, std::string> write_all(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(descriptor, bytes.data(), bytes.size());
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(platform::os_error_text(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return {};
}

ToolOutcome save_document(ToolHost& host, const Json& arguments) {
    auto path = require_absolute_path(arguments);
    if (!path) {
        return std::unexpected(path.error());
    }
    if (const std::string extension = extension_lower(*path); extension != "html" && extension != "htm") {
        return std::unexpected(std::string("Use an .html or .htm output path"));
    }
    const Json* overwrite_member = member(arguments, "overwrite");
    const bool overwrite =
        overwrite_member != nullptr && overwrite_member->is_boolean() && overwrite_member->get<bool>();

    auto exported = host.run_in_page("export_document", Json::object());
    if (!exported) {
        return std::unexpected(exported.error());
    }
    const Json* html = member(exported->value, "html");
    if (html == nullptr || !html->is_string()) {
        return std::unexpected(std::string("Export returned no HTML"));
    }

    auto cannot_write = [&](const std::string& reason) {
        return std::unexpected("Cannot write " + *path + ": " + reason);
    };
    if (!names_a_file(*path)) {
        return cannot_write(platform::os_error_text(EINVAL));
    }
    // Not blocking: opening a pipe for writing would otherwise wait for a
    // reader. 0666 less the umask, as any new file of the user's.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | (overwrite ? O_TRUNC : O_EXCL);
    int descriptor;
    do {
        descriptor = ::open(path->c_str(), flags, 0666);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        return cannot_write(platform::os_error_text(errno));
    }
    // A device or pipe that takes the name is no HTML copy.
    struct stat status {};
    const int code = ::fstat(descriptor, &status) != 0 ? errno : S_ISREG(status.st_mode) ? 0 : EINVAL;
    if (code != 0) {
        ::close(descriptor);
        return cannot_write(platform::os_error_text(code));
    }
    const std::string& text = html->get_ref<const std::string&>();
    auto written = write_all(descriptor, text);
    const int closed = ::close(descriptor);
    if (!written) {
        return std::unexpected(written.error());
    }
    if (closed != 0) {
        return std::unexpected(platform::os_error_text(errno));
    }
    return ToolSuccess{Json{{"bytes", text.size()}, {"saved", *path}, {"saved_copy", true}}};
}

ToolOutcome agent_control(ToolHost& host, const Json& arguments) {
    const Json* enabled = member(arguments, "enabled");
    if (enabled == nullptr || !enabled->is_boolean()) {
        return std::unexpected(std::string("enabled must be boolean"));
    }
    const bool on = enabled->get<bool>();
    // Before the application exists there is no switch to turn; the call
    // only reports.
    if (host.has_app()) {
        if (auto switched = host.set_http_enabled(on); !switched) {
            return std::unexpected(switched.error());
        }
    }
    return ToolSuccess{Json{{"http_enabled", on}}};
}

// Whether arrays and objects in text nest deeper than limit, counting
// only brackets outside strings; text that is not JSON is left to the
// reader to describe.
bool nesting_exceeds(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) {
                return true;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

}  // namespace

Json parse_error(std::string_view detail) {
    return Json{{"error", {{"code", -32700}, {"message", "Parse error: " + std::string(detail)}}},
                {"id", nullptr},
                {"jsonrpc", "2.0"}};
}

std::expected<Json, std::string> parse_message(std::string_view text) {
    // Writing and copying values recurses once per level, so a message
    // nested thousands deep (an id, say, that every answer echoes) could
    // exhaust a transport thread's stack. No MCP message needs this depth.
    if (nesting_exceeds(text, MAX_MESSAGE_DEPTH)) {
        return std::unexpected("JSON nested deeper than " + std::to_string(MAX_MESSAGE_DEPTH) + " levels");
    }
    try {
        return Json::parse(text);
    } catch (const Json::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
}

std::string to_compact_json(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<Json> handle_mcp_message(ToolHost& host, const Json& message) {
    if (!message.is_array()) {
        return handle_mcp_request(host, message);
    }
    Json responses = Json::array();
    for (const Json& element : message) {
        if (auto response = handle_mcp_request(host, element)) {
            responses.push_back(std::move(*response));
        }
    }
    if (responses.empty()) {
        return std::nullopt;
    }
    return responses;
}

std::optional<Json> handle_mcp_request(ToolHost& host, const Json& message) {
    // The transports must always get an answer they can write; a fault of
    // the JSON library is reported to the client instead of escaping.
    try {
        return dispatch(host, message);
    } catch (const Json::exception& error) {
        const Json* id = member(message, "id");
        return error_response(id != nullptr ? *id : Json(nullptr), -32603,
                              "Internal error: " + to_valid_utf8(error.what()));
    }
}

ToolOutcome call_tool(ToolHost& host, const std::string& name, const Json& arguments) {
    if (name == "guide") {
        return ToolSuccess{Json{{"content", Json::array({Json{{"text", texts::agent_guide}, {"type", "text"}}})}}};
    }
    if (name == "agent_control") {
        return agent_control(host, arguments);
    }
    if (name == "open_document") {
        return open_document(host, arguments);
    }
    if (name == "save_document") {
        return save_document(host, arguments);
    }
    if (!is_catalogue_tool(name)) {
        return std::unexpected("Unknown tool: " + name);
    }
    return host.run_in_page(name, arguments);
}

Json tool_success_result(const Json& value, const Json& extras) {
    Json base = Json::object();
    if (value.is_object()) {
        base = value;
    } else if (!value.is_null()) {
        base["result"] = value;
    }
    if (extras.is_object()) {
        for (const auto& [key, extra] : extras.items()) {
            base[key] = extra;
        }
    }
    if (base.empty()) {
        base["ok"] = true;
    }
    return Json{{"content", Json::array({Json{{"text", to_compact_json(base)}, {"type", "text"}}})}};
}

Json tool_error_result(const std::string& message) {
    return Json{{"content", Json::array({Json{{"text", message}, {"type", "text"}}})}, {"isError", true}};
}

std::expected<std::string, std::string> require_absolute_path(const Json& arguments) {
    const Json* path = member(arguments, "path");
    if (path == nullptr || !path->is_string()) {
        return std::unexpected(std::string("path is required"));
    }
    const std::string& text = path->get_ref<const std::string&>();
    if (!std::filesystem::path(text).is_absolute()) {
        return std::unexpected("path must be an absolute path (got " + text + ")");
    }
    return text;
}

}  // namespace penrook::mcp
