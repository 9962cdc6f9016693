// libFuzzer target: arbitrary bytes as one MCP message, through the reader
// and the handler, with the host-side tools reachable. The page is replaced
// by a fixed success (an export carrying HTML, text or Word bytes, as the
// host asks, so save_document writes every format).
// Besides the sanitizers' own checks, it traps when an answer breaks the
// JSON-RPC form, when the handler reports an internal error (an exception
// it caught), when its compact text does not read back, or when a page call
// or the HTTP switch is asked for something the handler must not ask.
//
// The file tools act on real paths, and the fuzzer invents paths freely, so
// the target confines them itself rather than trusting the handler under
// test: an input is run only when every "path" member anywhere in it lies
// under the placeholder folder /fuzz-sandbox and has no ".." component.
// Relative paths are turned away too: the handler should refuse them, but
// were it to use one, it would land in the fuzzer's working directory
// (which cannot be moved, since libFuzzer's own paths may be relative). The
// placeholder is rewritten to a private folder made with mkdtemp. Only
// regular files are ever created in it, so no link can lead out. A NUL
// inside a path only cuts it short, which keeps it inside. The folder is
// reset to its fixtures after each input that names a path, so runs stay
// reproducible.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>

#include "mcp/messages.hpp"
#include "resources/stored_texts.hpp"

namespace {

namespace fs = std::filesystem;
using penrook::mcp::Json;

constexpr std::string_view PLACEHOLDER = "/fuzz-sandbox";

fs::path sandbox;

const std::set<std::string>& page_operations() {
    static const std::set<std::string> names = [] {
        std::set<std::string> found = {"export_document"};
        for (const Json& tool : Json::parse(penrook::texts::tool_catalogue)) {
            found.insert(tool["name"].get<std::string>());
        }
        for (const char* host_only : {"guide", "agent_control", "save_document"}) {
            found.erase(host_only);
        }
        return found;
    }();
    return names;
}

class FixedPage final : public penrook::mcp::ToolHost {
public:
    penrook::mcp::ToolOutcome run_in_page(const std::string& name, const Json& arguments) override {
        if (!page_operations().contains(name) || !arguments.is_object()) {
            __builtin_trap();
        }
        if (name == "open_document") {
            // The page gets the file's name and exactly one of its text or
            // its Word bytes.
            const bool text = arguments.contains("text") && arguments["text"].is_string();
            const bool word = arguments.contains("docx_base64") && arguments["docx_base64"].is_string();
            if (!arguments.contains("name") || !arguments["name"].is_string() || text == word) {
                __builtin_trap();
            }
        }
        const Json state = Json{{"state", {{"dirty", false}}}};
        if (name == "export_document") {
            // A save asks for HTML with no arguments, or for one of the other
            // formats by name, and gets the member the host reads for it.
            if (arguments.empty()) {
                return penrook::mcp::ToolSuccess{Json{{"html", "<p>fuzz</p>"}, {"ok", true}}, state};
            }
            if (arguments.size() != 1 || !arguments.contains("format")) {
                __builtin_trap();
            }
            if (arguments["format"] == "txt") {
                return penrook::mcp::ToolSuccess{Json{{"text", "fuzz"}, {"ok", true}}, state};
            }
            if (arguments["format"] == "docx") {
                return penrook::mcp::ToolSuccess{Json{{"docx_base64", "ZnV6eg=="}, {"ok", true}}, state};
            }
            __builtin_trap();
        }
        return penrook::mcp::ToolSuccess{Json{{"html", "<p>fuzz</p>"}, {"ok", true}}, state};
    }
    bool has_app() const override { return false; }
    std::expected<void, std::string> set_http_enabled(bool) override {
        __builtin_trap();  // there is no application, so no switch to turn
    }
};

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void reset_sandbox() {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(sandbox, ignored)) {
        fs::remove_all(entry.path(), ignored);
    }
    write_file(sandbox / "page.html",
               "<p>Gr\xC3\xBC\xC3\x9F"
               "e</p>\r\n");
    write_file(sandbox / "notes.txt", "one\ttwo\nthree");
    write_file(sandbox / "latin1.txt", "caf\xE9");
    write_file(sandbox / "report.docx", std::string_view("PK\x03\x04\x00\xFF", 6));
    write_file(sandbox / "existing.html", "<p>old</p>");
    fs::create_directory(sandbox / "folder", ignored);
    fs::create_directory(sandbox / "folder.html", ignored);
}

void remove_sandbox() {
    std::error_code ignored;
    fs::remove_all(sandbox, ignored);
}

bool has_parent_step(std::string_view path) {
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        if (path.substr(0, slash) == "..") {
            return true;
        }
        if (slash == std::string_view::npos) {
            break;
        }
        path.remove_prefix(slash + 1);
    }
    return false;
}

// Rewrites every "path" member under the placeholder to the sandbox; false
// when some path could reach outside it. Sets named when any path was seen.
bool confine(Json& value, bool& named) {
    if (value.is_array()) {
        for (Json& element : value) {
            if (!confine(element, named)) {
                return false;
            }
        }
    } else if (value.is_object()) {
        for (auto& [key, member] : value.items()) {
            if (key == "path" && member.is_string()) {
                named = true;
                std::string path = member.get<std::string>();
                if (has_parent_step(path)) {
                    return false;
                }
                if (!path.starts_with(PLACEHOLDER)) {
                    return false;
                }
                const std::string_view rest = std::string_view(path).substr(PLACEHOLDER.size());
                if (!rest.empty() && !rest.starts_with('/')) {
                    return false;
                }
                member = sandbox.string() + std::string(rest);
            } else if (!confine(member, named)) {
                return false;
            }
        }
    }
    return true;
}

void check_tool_result(const Json& result) {
    const auto content = result.find("content");
    if (content == result.end() || !content->is_array() || content->size() != 1) {
        __builtin_trap();
    }
    const Json& item = content->front();
    if (!item.is_object() || item.size() != 2 || item.value("type", Json()) != "text" ||
        !item.value("text", Json()).is_string()) {
        __builtin_trap();
    }
    const auto error = result.find("isError");
    if (error != result.end() && *error != true) {
        __builtin_trap();
    }
    if (result.size() != (error != result.end() ? 2u : 1u)) {
        __builtin_trap();
    }
}

void check_response(const Json& request, const Json& response) {
    if (!response.is_object() || response.value("jsonrpc", Json()) != "2.0" || !response.contains("id") ||
        response.size() != 3) {
        __builtin_trap();
    }
    if (const auto error = response.find("error"); error != response.end()) {
        if (!error->is_object() || error->size() != 2 || !error->contains("code") || !error->contains("message") ||
            !error->at("message").is_string()) {
            __builtin_trap();
        }
        const Json& code = error->at("code");
        // -32603 would mean the handler caught an exception of its own.
        if (code != -32600 && code != -32601 && code != -32602) {
            __builtin_trap();
        }
        return;
    }
    if (!response.contains("result") || !response["result"].is_object()) {
        __builtin_trap();
    }
    // A request with an id is answered with that id, unchanged.
    if (request.is_object() && request.contains("id") && response["id"] != request["id"]) {
        __builtin_trap();
    }
    if (request.is_object() && request.value("method", Json()) == "tools/call") {
        check_tool_result(response["result"]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern =
        std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") + "/penrook-mcp-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    sandbox = pattern;
    reset_sandbox();
    std::atexit(remove_sandbox);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto parsed = penrook::mcp::parse_message(bytes);
    if (!parsed) {
        if (parsed.error().empty()) {
            __builtin_trap();
        }
        (void)penrook::mcp::to_compact_json(penrook::mcp::parse_error(parsed.error()));
        return 0;
    }
    Json message = std::move(*parsed);
    bool named = false;
    if (!confine(message, named)) {
        return -1;  // not kept in the corpus
    }

    FixedPage page;
    const auto response = penrook::mcp::handle_mcp_message(page, message);
    if (named) {
        reset_sandbox();
    }
    if (!response) {
        // No answer only for notifications, client responses and batches of those.
        if (message.is_object() && message.contains("method") && message["method"].is_string() &&
            message.contains("id")) {
            __builtin_trap();
        }
        return 0;
    }
    if (message.is_array() && message.size() > penrook::mcp::MAX_BATCH_MESSAGES) {
        // Too long a batch is refused whole, before any of it runs.
        const bool refused = response->is_object() && response->contains("error") && (*response)["error"].is_object() &&
                             (*response)["error"].value("message", std::string()) == penrook::mcp::BATCH_TOO_LARGE;
        if (!refused) {
            __builtin_trap();
        }
        check_response(Json(), *response);
    } else if (message.is_array()) {
        if (!response->is_array() || response->empty() || response->size() > message.size()) {
            __builtin_trap();
        }
        for (const Json& answer : *response) {
            check_response(Json(), answer);
        }
    } else {
        check_response(message, *response);
    }
    // What a transport writes must read back as the same answer.
    const std::string text = penrook::mcp::to_compact_json(*response);
    const Json again = Json::parse(text, nullptr, false);
    if (again.is_discarded() || penrook::mcp::to_compact_json(again) != text) {
        __builtin_trap();
    }
    return 0;
}
