#include "mcp/messages.hpp"

#include <algorithm>
#include <array>
#include <filesystem>

#include "documents/agent_files.hpp"
#include "documents/base64.hpp"
#include "documents/document_files.hpp"
#include "documents/pdf_files.hpp"
#include "lib/utf8.hpp"
#include "resources/stored_texts.hpp"

namespace penrook::mcp {
namespace {

constexpr std::array<std::string_view, 4> SUPPORTED_PROTOCOL_VERSIONS = {"2025-11-25", "2025-06-18", "2025-03-26",
                                                                         "2024-11-05"};

constexpr std::string_view SERVER_INSTRUCTIONS =
    "Penrook tools edit the live word processor. Read guide and get_state first. Preserve unsaved work; inspect "
    "get_document after edits and save_document to an absolute HTML path.";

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

ToolOutcome open_document(ToolHost& host, const Json& arguments) {
    auto path = require_absolute_path(arguments);
    if (!path) {
        return std::unexpected(path.error());
    }
    auto bytes = read_for_agent(*path);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    Json page_arguments = arguments;
    page_arguments["name"] = to_valid_utf8(last_component(*path));
    if (document_extension(*path) == "docx") {
        // A Word file is bytes, not text; the page imports it from base64.
        page_arguments.erase("text");
        page_arguments["docx_base64"] = base64_encode(*bytes);
    } else {
        page_arguments.erase("docx_base64");
        page_arguments["text"] = std::move(*bytes);
    }
    return host.run_in_page("open_document", page_arguments);
}

// How a copy of each kind is exported: what the page is asked for, the
// member of its answer that holds the content, and the failure when that
// member is missing or unusable.
struct SaveKind {
    std::string_view format;  // "" for the page's native HTML
    const char* member;
    std::string_view missing;
    bool base64;  // a package's bytes, carried as base64 text
};

std::optional<SaveKind> save_kind(std::string_view extension) {
    if (extension == "html" || extension == "htm") {
        return SaveKind{"", "html", "Export returned no HTML", false};
    }
    if (extension == "docx") {
        return SaveKind{"docx", "docx_base64", "Export returned no Word document", true};
    }
    if (extension == "txt") {
        return SaveKind{"txt", "text", "Export returned no text", false};
    }
    return std::nullopt;
}

bool overwrite_asked(const Json& arguments) {
    const Json* overwrite = member(arguments, "overwrite");
    return overwrite != nullptr && overwrite->is_boolean() && overwrite->get<bool>();
}

ToolOutcome save_document(ToolHost& host, const Json& arguments) {
    auto path = require_absolute_path(arguments);
    if (!path) {
        return std::unexpected(path.error());
    }
    const auto kind = save_kind(document_extension(*path));
    if (!kind) {
        return std::unexpected(std::string("Use an .html, .htm, .docx or .txt output path"));
    }
    const bool overwrite = overwrite_asked(arguments);

    Json export_arguments = Json::object();
    if (!kind->format.empty()) {
        export_arguments["format"] = kind->format;
    }
    auto exported = host.run_in_page("export_document", export_arguments);
    if (!exported) {
        return std::unexpected(exported.error());
    }
    const Json* content = member(exported->value, kind->member);
    if (content == nullptr || !content->is_string()) {
        return std::unexpected(std::string(kind->missing));
    }
    std::string bytes = content->get<std::string>();
    if (kind->base64) {
        auto decoded = base64_decode(bytes);
        if (!decoded) {
            return std::unexpected(std::string(kind->missing));
        }
        bytes = std::move(*decoded);
    }
    if (auto saved = save_copy_for_agent(*path, bytes,
                                         overwrite ? platform::ExistingFile::replace : platform::ExistingFile::keep);
        !saved) {
        return std::unexpected(saved.error());
    }
    return ToolSuccess{Json{{"bytes", bytes.size()}, {"saved", *path}, {"saved_copy", true}}};
}

// The page prepares its print copy (after layout has settled) and answers
// the paper; the host prints it into the temporary file of the atomic
// write, so a file in the way is refused before the page is asked; the
// copy is cleared again whatever happened.
ToolOutcome export_pdf(ToolHost& host, const Json& arguments) {
    auto path = require_absolute_path(arguments);
    if (!path) {
        return std::unexpected(path.error());
    }
    Json prepared;
    Json summary = Json::object();
    bool asked_page = false;
    auto written = write_pdf_for_agent(
        *path, overwrite_asked(arguments) ? platform::ExistingFile::replace : platform::ExistingFile::keep,
        [&](const std::filesystem::path& file) -> std::expected<void, std::string> {
            asked_page = true;
            auto prepare = host.run_in_page("prepare_pdf", Json::object());
            if (!prepare) {
                return std::unexpected(prepare.error());
            }
            prepared = prepare->value;
            summary = prepare->extras;
            auto paper = paper_from_json(prepared.is_object() ? prepared.value("paper", Json()) : Json());
            if (!paper) {
                return std::unexpected(paper.error());
            }
            return host.print_pdf(*paper, file.native());
        });
    if (asked_page) {
        (void)host.run_in_page("end_pdf", Json::object());
    }
    if (!written) {
        return std::unexpected(written.error());
    }
    const Json pages = prepared.is_object() ? prepared.value("pages", Json()) : Json();
    return ToolSuccess{Json{{"bytes", *written}, {"pages", pages}, {"saved", *path}}, std::move(summary)};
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

std::optional<Json> handle_mcp_message(ToolHost& host, const Json& message, const BatchLimits& limits) {
    if (!message.is_array()) {
        return handle_mcp_request(host, message);
    }
    // Refused whole, before any message in it runs, so that a client never
    // has to guess which of its calls took effect.
    if (message.size() > limits.max_messages) {
        return error_response(nullptr, -32600, std::string(BATCH_TOO_LARGE));
    }
    Json responses = Json::array();
    std::size_t answer_bytes = 2;  // the brackets around the answers
    for (auto element = message.begin(); element != message.end(); ++element) {
        if (answer_bytes > limits.max_answer_bytes) {
            responses.push_back(error_response(nullptr, -32600, std::string(BATCH_ANSWERS_TOO_LARGE)));
            break;
        }
        if (auto response = handle_mcp_request(host, *element)) {
            // Measured as the transport will write it, with the comma
            // before it. Writing it once more costs less than the answer
            // itself took to build.
            answer_bytes += to_compact_json(*response).size() + (responses.empty() ? 0 : 1);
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
    if (name == "export_pdf") {
        return export_pdf(host, arguments);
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
