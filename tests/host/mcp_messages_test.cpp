// The MCP message handler against a recording ToolHost: every answer is
// compared as the whole compact text a transport would write, and every
// call that reaches the page is compared as recorded. The file tools run
// against real files in a private temporary folder. The page itself is
// exercised end to end elsewhere.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "automation/bridge.hpp"
#include "documents/base64.hpp"
#include "mcp/messages.hpp"
#include "resources/stored_texts.hpp"

namespace penrook::mcp {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Records what the handler asks of the host and answers canned outcomes;
// an operation without a canned outcome succeeds with value null.
class RecordingHost final : public ToolHost {
public:
    // Keyed by operation name. The same outcome is given however often that operation is asked
    // for.
    std::map<std::string, ToolOutcome> replies;
    bool app = true;
    std::optional<std::string> switch_error;
    // Starts as an empty array and not as null, so that a host nobody called reads "[]" in the
    // comparisons.
    Json calls = Json::array();
    Json switches = Json::array();

    // Notes the call before looking up its outcome, so calls that are then made to fail are in the
    // record too.
    ToolOutcome run_in_page(const std::string& name, const Json& arguments) override {
        calls.push_back(Json{{"arguments", arguments}, {"name", name}});
        auto found = replies.find(name);
        return found != replies.end() ? found->second : ToolOutcome(ToolSuccess{});
    }
    bool has_app() const override { return app; }
    // What print_pdf does with the file it is given; unset, it fails.
    std::function<std::expected<void, std::string>(const std::string& file)> printer;
    // One entry for each print, holding width, height and file name. The temporary name varies
    // from run to run, so the PDF test compares only the number of entries.
    Json prints = Json::array();
    std::expected<void, std::string> print_pdf(const platform::PdfPaper& paper, const std::string& file) override {
        prints.push_back(Json{paper.width_mm, paper.height_mm, file});
        // A test that forgets to set a printer gets a failed print, not a call on an empty
        // function.
        if (!printer) {
            return std::unexpected(std::string("no printer"));
        }
        return printer(file);
    }
    std::expected<void, std::string> set_http_enabled(bool enabled) override {
        // Recorded ahead of the failure, so a test can tell a switch that was tried and failed
        // from one that was not tried.
        switches.push_back(enabled);
        if (switch_error) {
            return std::unexpected(*switch_error);
        }
        return {};
    }
};

// The extras travel beside the value and are merged into the tool's text by the handler; left out,
// they are an empty object that adds nothing.
ToolOutcome success(Json value, Json extras = Json::object()) {
    return ToolSuccess{std::move(value), std::move(extras)};
}

// Builds the failure side of an outcome, which the handler turns into a tool error carrying this
// message.
ToolOutcome failure(std::string message) {
    return std::unexpected(std::move(message));
}

// The text a transport writes for the message, "" when it writes nothing.
std::string answer(ToolHost& host, std::string_view request) {
    auto message = parse_message(request);
    if (!message) {
        // The empty text returned here would match a case that expects no answer, so the failure
        // is recorded separately.
        ADD_FAILURE() << "test request is not JSON: " << request;
        return "";
    }
    auto response = handle_mcp_message(host, *message);
    return response ? to_compact_json(*response) : "";
}

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// expanded again. With /tmp/t for {dir}, "{dir}/a" becomes "/tmp/t/a" and the search goes on at
// position 6. The pattern must not be empty, since an empty one matches everywhere and the loop
// would not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The answer to an initialize request with id 1, in which only the protocol version varies. The
// instructions and the server's version are written out in full, so a change to either in the
// handler has to be made here as well.
std::string initialize_answer(std::string_view version) {
    return R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{"listChanged":false}},)"
           R"("instructions":"Penrook tools edit the live word processor. Read guide and get_state first. )"
           R"(Preserve unsaved work; inspect get_document after edits and save_document to an absolute HTML path.",)"
           R"("protocolVersion":")" +
           std::string(version) + R"(","serverInfo":{"name":"penrook","title":"Penrook","version":"1.1.8"}}})";
}

// The request is raw text so that cases can hold messages of any JSON type, well formed as
// requests or not.
struct ProtocolCase {
    const char* name;
    std::string request;
    std::string response;  // "" when none
};

// Covers the messages that need no tool. Whether a message is answered depends on its shape: with
// a method and an id it is, with a method and no id it is a notification and stays silent, and
// with a result or error but no method it is a client's response and is ignored too. Anything else
// is an invalid request, answered with its own id if it has one and with null otherwise.
TEST(McpMessages, ProtocolAnswers) {
    // An id may be any JSON value, null included, and comes back as it was sent, apart from sorted
    // object keys. In a batch the same rules hold for each element, and a batch with nothing to
    // answer gives no reply at all, not an empty array. For initialize, a supported version is
    // repeated back, while an unknown, missing or non-text one gets 2025-11-25.
    const std::vector<ProtocolCase> cases = {
        {"notification initialized is ignored", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", ""},
        {"notification of an unknown method is ignored", R"({"jsonrpc":"2.0","method":"no/such","params":[1]})", ""},
        {"request naming a notification method is unknown",
         R"({"id":3,"jsonrpc":"2.0","method":"notifications/initialized"})",
         R"({"error":{"code":-32601,"message":"Method not found: notifications/initialized"},"id":3,"jsonrpc":"2.0"})"},
        {"request without jsonrpc, id 0", R"({"id":0,"method":"ping"})", R"({"id":0,"jsonrpc":"2.0","result":{}})"},
        {"string id echoed", R"({"id":"req-7","method":"ping"})", R"({"id":"req-7","jsonrpc":"2.0","result":{}})"},
        {"null id echoed", R"({"id":null,"method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
        {"fractional id echoed", R"({"id":2.5,"method":"ping"})", R"({"id":2.5,"jsonrpc":"2.0","result":{}})"},
        {"negative id echoed", R"({"id":-9,"method":"ping"})", R"({"id":-9,"jsonrpc":"2.0","result":{}})"},
        {"object id echoed with sorted keys", R"({"id":{"z":1,"a":[true]},"method":"ping"})",
         R"({"id":{"a":[true],"z":1},"jsonrpc":"2.0","result":{}})"},
        {"ping parameters ignored", R"({"id":1,"method":"ping","params":{"cursor":"x"}})",
         R"({"id":1,"jsonrpc":"2.0","result":{}})"},
        {"resources/list is empty", R"({"id":1,"method":"resources/list","params":{"cursor":"c"}})",
         R"({"id":1,"jsonrpc":"2.0","result":{"resources":[]}})"},
        {"prompts/list is empty", R"({"id":1,"method":"prompts/list"})",
         R"({"id":1,"jsonrpc":"2.0","result":{"prompts":[]}})"},
        {"unknown method", R"({"id":1,"method":"tools/lists"})",
         R"({"error":{"code":-32601,"message":"Method not found: tools/lists"},"id":1,"jsonrpc":"2.0"})"},
        {"method names match exactly", R"({"id":1,"method":"Ping"})",
         R"({"error":{"code":-32601,"message":"Method not found: Ping"},"id":1,"jsonrpc":"2.0"})"},
        {"empty batch", "[]", ""},
        {"batch of notifications only",
         R"([{"method":"notifications/initialized"},{"method":"tools/call","params":{"name":"get_state"}}])", ""},
        {"batch [1]", "[1]", R"([{"error":{"code":-32600,"message":"Invalid request"},"id":null,"jsonrpc":"2.0"}])"},
        {"batch answers in element order, skipping what needs none",
         R"([{"id":"b","method":"nope"},{"method":"x"},{"id":"a","method":"ping"},{"id":4,"result":{}},[]])",
         R"([{"error":{"code":-32601,"message":"Method not found: nope"},"id":"b","jsonrpc":"2.0"},)"
         R"({"id":"a","jsonrpc":"2.0","result":{}},)"
         R"({"error":{"code":-32600,"message":"Invalid request"},"id":null,"jsonrpc":"2.0"}])"},
        {"only an id", R"({"id":5})",
         R"({"error":{"code":-32600,"message":"Invalid request"},"id":5,"jsonrpc":"2.0"})"},
        {"numeric method", R"({"id":5,"method":7})",
         R"({"error":{"code":-32600,"message":"Invalid request"},"id":5,"jsonrpc":"2.0"})"},
        {"client result is a response", R"({"id":5,"result":{}})", ""},
        {"client error without id is a response", R"({"error":{"code":1,"message":"no"}})", ""},
        {"empty object", "{}", R"({"error":{"code":-32600,"message":"Invalid request"},"id":null,"jsonrpc":"2.0"})"},
        {"a string", R"("ping")", R"({"error":{"code":-32600,"message":"Invalid request"},"id":null,"jsonrpc":"2.0"})"},
        {"null", "null", R"({"error":{"code":-32600,"message":"Invalid request"},"id":null,"jsonrpc":"2.0"})"},
        {"initialize with a supported older version",
         R"({"id":1,"method":"initialize",)"
         R"("params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"c"}}})",
         initialize_answer("2025-06-18")},
        {"initialize with the oldest version",
         R"({"id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})",
         initialize_answer("2024-11-05")},
        {"initialize with an unknown version",
         R"({"id":1,"method":"initialize","params":{"protocolVersion":"2099-01-01"}})",
         initialize_answer("2025-11-25")},
        {"initialize without a version", R"({"id":1,"method":"initialize","params":{}})",
         initialize_answer("2025-11-25")},
        {"initialize with a numeric version", R"({"id":1,"method":"initialize","params":{"protocolVersion":20250618}})",
         initialize_answer("2025-11-25")},
        {"initialize without params", R"({"id":1,"method":"initialize"})", initialize_answer("2025-11-25")},
        {"initialize with params null", R"({"id":1,"method":"initialize","params":null})",
         initialize_answer("2025-11-25")},
    };
    // A new host for each row keeps one case's records out of the next.
    for (const auto& row : cases) {
        RecordingHost host;
        EXPECT_EQ(answer(host, row.request), row.response) << row.name;
        // No row may reach the page. That includes the tools/call in the batch of notifications:
        // it has no id, so it is dropped without being run.
        EXPECT_EQ(to_compact_json(host.calls), "[]") << row.name;
        EXPECT_EQ(to_compact_json(host.switches), "[]") << row.name;
    }
}

// The arguments are pasted in as raw JSON, which lets a case pass an array, a string or null where
// an object belongs. The tool name is not escaped, so it must hold no quotes or backslashes.
std::string call(std::string_view tool, std::string_view arguments) {
    return R"({"id":1,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":)" + std::string(arguments) +
           R"(,"name":")" + std::string(tool) + R"("}})";
}

// A tool's result is text inside JSON, so JSON results are encoded twice: {"ok":true} appears with
// its quotes escaped. Passing the text through to_compact_json does that escaping.
std::string result_text(std::string_view text) {
    return R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":)" + to_compact_json(Json(std::string(text))) +
           R"(,"type":"text"}]}})";
}

// A tool that fails still gives a JSON-RPC result, marked with isError. The protocol's own error
// member is for requests that could not be matched to a tool and its arguments.
std::string error_text(std::string_view text) {
    return R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":)" + to_compact_json(Json(std::string(text))) +
           R"(,"type":"text"}],"isError":true}})";
}

// The defaults describe the commonest refusal: an application is there, but neither the page nor
// the HTTP switch is asked for anything. A row names only what differs.
struct ToolCase {
    const char* name;
    std::string request;
    std::string response;
    // What run_in_page recorded, as compact text, so the keys of the arguments stand here in
    // sorted order and not as the request had them.
    std::string calls = "[]";
    std::map<std::string, ToolOutcome> replies = {};
    // When false, agent_control reports the wanted setting back without calling the switch.
    bool has_app = true;
    std::optional<std::string> switch_error = {};
    std::string switches = "[]";
};

// The rows follow the order of the handler's checks: the name must be text, then the tool must be
// known, then the arguments must be an object, null or absent. That is why the unknown Get_State
// with an array for arguments is reported as an unknown tool. Only after these does a tool look at
// its own arguments.
TEST(McpMessages, ToolCalls) {
    // The summary that rows pass as the state extra. It should turn up inside the tool's text,
    // beside the members of the value.
    const Json state = {{"dirty", true}, {"title", "Report"}};
    // An object value is merged with the extras, which win when both have a member: the stale
    // state gives way to the new one. Scalars and arrays are wrapped as result, so false is kept
    // as a result. A null or an empty object becomes ok:true, but only when no extras fill the
    // text. The save rows look at the last part of the path alone, where ".html" by itself is a
    // name without an extension. Their nonexistent folder shows that the export's failure is
    // reported ahead of any trouble with the file.
    const std::vector<ToolCase> cases = {
        {.name = "no params",
         .request = R"({"id":1,"method":"tools/call"})",
         .response = R"({"error":{"code":-32602,"message":"tools/call needs a name"},"id":1,"jsonrpc":"2.0"})"},
        {.name = "numeric name",
         .request = R"({"id":1,"method":"tools/call","params":{"name":5}})",
         .response = R"({"error":{"code":-32602,"message":"tools/call needs a name"},"id":1,"jsonrpc":"2.0"})"},
        {.name = "params as an array",
         .request = R"({"id":1,"method":"tools/call","params":["get_state"]})",
         .response = R"({"error":{"code":-32602,"message":"tools/call needs a name"},"id":1,"jsonrpc":"2.0"})"},
        {.name = "page-only operation is no tool",
         .request = call("export_document", "{}"),
         .response = R"({"error":{"code":-32602,"message":"Unknown tool: export_document"},"id":1,"jsonrpc":"2.0"})"},
        {.name = "unknown tool is checked before arguments",
         .request = call("Get_State", "[]"),
         .response = R"({"error":{"code":-32602,"message":"Unknown tool: Get_State"},"id":1,"jsonrpc":"2.0"})"},
        {.name = "arguments as an array",
         .request = call("get_state", "[]"),
         .response = R"({"error":{"code":-32602,"message":"arguments must be an object"},"id":1,"jsonrpc":"2.0"})"},
        {.name = "arguments as a string",
         .request = call("select", R"("all")"),
         .response = R"({"error":{"code":-32602,"message":"arguments must be an object"},"id":1,"jsonrpc":"2.0"})"},
        {.name = "arguments null are empty",
         .request = call("get_state", "null"),
         .response = result_text(R"({"ok":true})"),
         .calls = R"([{"arguments":{},"name":"get_state"}])"},
        {.name = "arguments absent are empty",
         .request = R"({"id":1,"method":"tools/call","params":{"name":"get_document"}})",
         .response = result_text(R"({"ok":true})"),
         .calls = R"([{"arguments":{},"name":"get_document"}])"},
        {.name = "arguments reach the page unchanged, state beside the value",
         .request = call("select", R"({"start":1,"end":4,"extra":[null]})"),
         .response = result_text(R"({"selected":"text","state":{"dirty":true,"title":"Report"}})"),
         .calls = R"([{"arguments":{"end":4,"extra":[null],"start":1},"name":"select"}])",
         .replies = {{"select", success({{"selected", "text"}}, {{"state", state}})}}},
        {.name = "extras replace members of the value",
         .request = call("history", R"({"action":"list"})"),
         .response = result_text(R"({"entries":[],"messages":["note"],"state":{"dirty":true,"title":"Report"}})"),
         .calls = R"([{"arguments":{"action":"list"},"name":"history"}])",
         .replies = {{"history", success({{"entries", Json::array()}, {"state", "stale"}},
                                         {{"messages", {"note"}}, {"state", state}})}}},
        {.name = "a scalar value is wrapped as result",
         .request = call("view", R"({"zoom":1.5})"),
         .response = result_text(R"({"result":1.5})"),
         .calls = R"([{"arguments":{"zoom":1.5},"name":"view"}])",
         .replies = {{"view", success(1.5)}}},
        {.name = "an array value is wrapped as result",
         .request = call("get_state", "{}"),
         .response = result_text(R"({"result":[1,"two"]})"),
         .calls = R"([{"arguments":{},"name":"get_state"}])",
         .replies = {{"get_state", success(Json::array({1, "two"}))}}},
        {.name = "a false value is a result, not ok",
         .request = call("get_state", "{}"),
         .response = result_text(R"({"result":false})"),
         .calls = R"([{"arguments":{},"name":"get_state"}])",
         .replies = {{"get_state", success(false)}}},
        {.name = "an empty object value is ok",
         .request = call("format", R"({"action":"bold"})"),
         .response = result_text(R"({"ok":true})"),
         .calls = R"([{"arguments":{"action":"bold"},"name":"format"}])",
         .replies = {{"format", success(Json::object())}}},
        {.name = "null value with state carries no ok",
         .request = call("insert_table", R"({"rows":2,"columns":3})"),
         .response = result_text(R"({"state":{"dirty":true,"title":"Report"}})"),
         .calls = R"([{"arguments":{"columns":3,"rows":2},"name":"insert_table"}])",
         .replies = {{"insert_table", success(nullptr, {{"state", state}})}}},
        {.name = "page text that is not UTF-8 is written with replacements",
         .request = call("get_document", "{}"),
         .response = result_text("{\"text\":\"a\xEF\xBF\xBD"
                                 "b\"}"),
         .calls = R"([{"arguments":{},"name":"get_document"}])",
         .replies = {{"get_document", success({{"text",
                                                "a\xFF"
                                                "b"}})}}},
        {.name = "a page failure is a tool error",
         .request = call("new_document", R"({"name":"Draft"})"),
         .response = error_text("Unsaved changes would be lost; pass discard_changes:true"),
         .calls = R"([{"arguments":{"name":"Draft"},"name":"new_document"}])",
         .replies = {{"new_document", failure("Unsaved changes would be lost; pass discard_changes:true")}}},
        {.name = "guide is Markdown, arguments ignored",
         .request = call("guide", R"({"section":"x"})"),
         .response = result_text(texts::agent_guide)},
        {.name = "agent_control with the string true",
         .request = call("agent_control", R"({"enabled":"true"})"),
         .response = error_text("enabled must be boolean")},
        {.name = "agent_control without enabled",
         .request = call("agent_control", "{}"),
         .response = error_text("enabled must be boolean")},
        {.name = "agent_control switches HTTP off",
         .request = call("agent_control", R"({"enabled":false})"),
         .response = result_text(R"({"http_enabled":false})"),
         .switches = "[false]"},
        {.name = "agent_control before the application only reports",
         .request = call("agent_control", R"({"enabled":true})"),
         .response = result_text(R"({"http_enabled":true})"),
         .has_app = false},
        {.name = "agent_control reports the switch's failure",
         .request = call("agent_control", R"({"enabled":true})"),
         .response = error_text("Port 47817 is unavailable: Address already in use"),
         .switch_error = "Port 47817 is unavailable: Address already in use",
         .switches = "[true]"},
        {.name = "save_document without path",
         .request = call("save_document", R"({"overwrite":true})"),
         .response = error_text("path is required")},
        {.name = "save_document with a numeric path",
         .request = call("save_document", R"({"path":7})"),
         .response = error_text("path is required")},
        {.name = "save_document with a relative path",
         .request = call("save_document", R"({"path":"out/copy.html"})"),
         .response = error_text("path must be an absolute path (got out/copy.html)")},
        {.name = "save_document to .pdf",
         .request = call("save_document", R"({"path":"/tmp/copy.pdf"})"),
         .response = error_text("Use an .html, .htm, .docx or .txt output path")},
        {.name = "save_document to a name that is only .html",
         .request = call("save_document", R"({"path":"/tmp/.html"})"),
         .response = error_text("Use an .html, .htm, .docx or .txt output path")},
        {.name = "save_document to a name without extension",
         .request = call("save_document", R"({"path":"/tmp/html"})"),
         .response = error_text("Use an .html, .htm, .docx or .txt output path")},
        {.name = "save_document to a folder named .html",
         .request = call("save_document", R"({"path":"/tmp/site.html/copy"})"),
         .response = error_text("Use an .html, .htm, .docx or .txt output path")},
        {.name = "save_document when the export fails",
         .request = call("save_document", R"({"path":"/nonexistent-folder/copy.html"})"),
         .response = error_text("Penrook's window is closed"),
         .calls = R"([{"arguments":{},"name":"export_document"}])",
         .replies = {{"export_document", failure("Penrook's window is closed")}}},
        {.name = "save_document when the export has no html",
         .request = call("save_document", R"({"path":"/nonexistent-folder/copy.htm"})"),
         .response = error_text("Export returned no HTML"),
         .calls = R"([{"arguments":{},"name":"export_document"}])",
         .replies = {{"export_document", success({{"html", 5}})}}},
        {.name = "open_document without path",
         .request = call("open_document", R"({"discard_changes":true})"),
         .response = error_text("path is required")},
        {.name = "open_document with a relative path",
         .request = call("open_document", R"({"path":"notes.txt"})"),
         .response = error_text("path must be an absolute path (got notes.txt)")},
    };
    // Each row sets up the whole host afresh, so a canned reply or switch error cannot carry over
    // to the next.
    for (const auto& row : cases) {
        RecordingHost host;
        host.replies = row.replies;
        host.app = row.has_app;
        host.switch_error = row.switch_error;
        EXPECT_EQ(answer(host, row.request), row.response) << row.name;
        // Compared for failed rows as well, since a refused call must also have left the page
        // alone, or reached it exactly as the row says.
        EXPECT_EQ(to_compact_json(host.calls), row.calls) << row.name;
        EXPECT_EQ(to_compact_json(host.switches), row.switches) << row.name;
    }
}

// The stored catalogue is what clients are shown. The test compares it as a whole first and then
// pins the names and the hints, so that an edit to the stored text that changes those is noticed.
TEST(McpMessages, ToolsListIsTheStoredCatalogue) {
    const Json catalogue = Json::parse(texts::tool_catalogue);
    RecordingHost host;
    // The cursor is there to be ignored: the full list comes in one answer.
    auto response = handle_mcp_message(host, Json{{"id", 1}, {"method", "tools/list"}, {"params", {{"cursor", "x"}}}});
    ASSERT_TRUE(response.has_value());
    // The stored text is parsed and written again before the comparison, so its own spacing and
    // key order do not matter.
    EXPECT_EQ(to_compact_json(*response),
              to_compact_json(Json{{"id", 1}, {"jsonrpc", "2.0"}, {"result", {{"tools", catalogue}}}}));

    std::vector<std::string> names;
    std::set<std::string> destructive;
    std::set<std::string> read_only;
    // Names go into a vector because their order counts; the hinted tools go into sets, where it
    // does not.
    for (const Json& tool : (*response)["result"]["tools"]) {
        const std::string name = tool["name"];
        names.push_back(name);
        if (tool["annotations"]["destructiveHint"] == true) {
            destructive.insert(name);
        }
        if (tool["annotations"]["readOnlyHint"] == true) {
            read_only.insert(name);
        }
        EXPECT_EQ(tool["annotations"]["openWorldHint"], false) << name;
    }
    // Adding, dropping or moving a tool in the catalogue means changing this list too.
    const std::vector<std::string> expected_names = {
        "guide",   "get_state",      "get_document",     "new_document", "open_document", "save_document",
        "select",  "insert_content", "replace_document", "format",       "insert_table",  "page_setup",
        "history", "view",           "agent_control",    "find",         "replace_text",  "export_pdf"};
    EXPECT_EQ(names, expected_names);
    // The four tools that can discard the open document or write over a file. A tool that edits
    // the open document, such as replace_document, does not carry this hint.
    EXPECT_EQ(destructive, (std::set<std::string>{"new_document", "open_document", "save_document", "export_pdf"}));
    EXPECT_EQ(read_only, (std::set<std::string>{"guide", "get_state", "get_document", "find"}));
}

// Every catalogue tool is accepted by name: none is answered -32602.
TEST(McpMessages, EveryCatalogueToolIsCallable) {
    // The catalogue itself drives the loop, so a tool that is listed but not handled fails here
    // without anyone having to add a case.
    for (const Json& tool : Json::parse(texts::tool_catalogue)) {
        const std::string name = tool["name"];
        RecordingHost host;
        auto response = handle_mcp_message(host, Json::parse(call(name, "{}")));
        ASSERT_TRUE(response.has_value()) << name;
        // With empty arguments some tools fail, such as save_document for want of a path. Those
        // failures are results too, so the presence of a result is enough to show that the name
        // was known.
        EXPECT_TRUE(response->contains("result")) << name << ": " << to_compact_json(*response);
    }
}

// Calls the two builders directly, without a request around them, to pin the rules for combining a
// value with its extras.
TEST(McpMessages, ToolResultForms) {
    struct Case {
        const char* name;
        Json value;
        Json extras;
        std::string result;
    };
    // Extras that are not an object add nothing. In the last row state is 0 in the value and an
    // object in the extras; the object wins, and sorting reaches into it as well.
    const std::vector<Case> cases = {
        {"null value, empty extras", nullptr, Json::object(),
         R"({"content":[{"text":"{\"ok\":true}","type":"text"}]})"},
        {"extras not an object are ignored", Json{{"a", 1}}, Json::array({1}),
         R"({"content":[{"text":"{\"a\":1}","type":"text"}]})"},
        {"string value", "done", Json::object(), R"({"content":[{"text":"{\"result\":\"done\"}","type":"text"}]})"},
        {"extras override and keys sort", Json{{"z", 1}, {"state", 0}}, Json{{"state", {{"b", 2}, {"a", 1}}}},
         R"({"content":[{"text":"{\"state\":{\"a\":1,\"b\":2},\"z\":1}","type":"text"}]})"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(to_compact_json(tool_success_result(row.value, row.extras)), row.result) << row.name;
    }
    // The message goes in as plain text, not wrapped in a JSON object as a success is.
    EXPECT_EQ(to_compact_json(tool_error_result("Nothing selected")),
              R"({"content":[{"text":"Nothing selected","type":"text"}],"isError":true})");
}

// A batch of count copies of element.
std::string batch_of(std::string_view element, std::size_t count) {
    // Plain text is put together so that the parser is part of what the limits are tested on.
    // Three copies of 1 give [1,1,1], and a count of 0 gives [].
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) {
        text += i == 0 ? "" : ",";
        text += element;
    }
    return text + "]";
}

// The three batch elements differ in where their answer comes from. This one is answered from the
// catalogue without the page, GET_STATE reaches the page and gets a short answer, and GET_DOCUMENT
// can be given a large one.
constexpr std::string_view TOOLS_LIST = R"({"id":1,"method":"tools/list"})";
constexpr std::string_view GET_STATE = R"({"id":1,"method":"tools/call","params":{"name":"get_state"}})";
constexpr std::string_view GET_DOCUMENT = R"({"id":1,"method":"tools/call","params":{"name":"get_document"}})";

// The refusal concerns the batch and not one of its messages, so its id is null.
std::string refusal(std::string_view message) {
    return to_compact_json(
        Json{{"error", {{"code", -32600}, {"message", message}}}, {"id", nullptr}, {"jsonrpc", "2.0"}});
}

// A batch's expected reply: either one refusal as the whole reply, or the
// answers of the messages handled, possibly ended by a refusal.
enum class Reply { answers, refused_whole };

// With everything left at its default a row expects silence: no answers, no refusal, no calls and
// a written reply of 0 bytes.
struct BatchCase {
    const char* name;
    std::string batch;
    // Empty braces take the handler's own limits; a row that sets one of them leaves the other at
    // its default.
    BatchLimits limits = {};
    std::map<std::string, ToolOutcome> replies = {};
    Reply reply = Reply::answers;
    std::size_t answers = 0;        // answers of handled messages, before any refusal
    std::string_view refused = "";  // "" when nothing is refused
    // Counted apart from the answers because tools/list is answered without the page.
    std::size_t calls = 0;          // operations that reached the page
    std::size_t max_bytes = 0;      // what the written reply may measure at most
};

// Two limits are tested. The number of messages is checked before any of them runs and refuses the
// batch as a whole. The size of the answers is checked while the batch runs, and crossing it ends
// the batch with a refusal behind the answers already made.
TEST(McpMessages, BatchLimits) {
    // Measured from the stored catalogue, so that the expected sizes follow when its text is
    // edited.
    const std::size_t catalogue_answer =
        to_compact_json(
            Json{{"id", 1}, {"jsonrpc", "2.0"}, {"result", {{"tools", Json::parse(texts::tool_catalogue)}}}})
            .size();
    // With answers of a bytes, n of them are written in n*a + n + 1 bytes. Fifteen answers take
    // 15a + 16, which is within 16a, and sixteen take 16a + 17, which is past it, so the sixteenth
    // is the last one made.
    const std::size_t small_bound = 16 * catalogue_answer;
    const std::string large_html(100 * 1024, 'x');
    const std::map<std::string, ToolOutcome> large_document = {{"get_document", success(Json{{"html", large_html}})}};
    // Built from the same result builder the handler's answers are compared with, around the same
    // 100 KiB text, to learn the exact length of one answer.
    const std::size_t large_answer =
        to_compact_json(Json{{"id", 1},
                             {"jsonrpc", "2.0"},
                             {"result", tool_success_result(Json{{"html", large_html}}, Json::object())}})
            .size();
    // Answers are handled until the written reply (brackets, answers and the
    // commas between them) passes the bound.
    std::size_t large_answers_kept = 1;
    // Finds the first count whose written size exceeds the bound. If an answer had 9 bytes and the
    // bound were 30, the sizes would be 11, 21 and 31, so three answers would be kept, the third
    // being the one that crosses.
    while (2 + large_answers_kept * (large_answer + 1) - 1 <= MAX_BATCH_ANSWER_BYTES) {
        ++large_answers_kept;
    }
    // What a refusal adds at the end of the array, with 1 for the comma before it.
    const std::size_t trailer = refusal(BATCH_ANSWERS_TOO_LARGE).size() + 1;
    const std::string initialized = R"({"method":"notifications/initialized"})";

    // The rows at the message limit and one past it stand side by side to fix the exact edge. For
    // the full tools/list batch the size allowed is exact: n answers, n - 1 commas and two
    // brackets make n*(a + 1) + 1. Rows that stop at the byte bound may exceed it by one answer
    // and the refusal. The 200 bytes for a refused batch show that the reply does not grow with
    // the request.
    const std::vector<BatchCase> cases = {
        {.name = "tools/list at the message limit is answered whole",
         .batch = batch_of(TOOLS_LIST, MAX_BATCH_MESSAGES),
         .answers = MAX_BATCH_MESSAGES,
         .max_bytes = MAX_BATCH_MESSAGES * (catalogue_answer + 1) + 1},
        {.name = "tool calls at the message limit all run",
         .batch = batch_of(GET_STATE, MAX_BATCH_MESSAGES),
         .answers = MAX_BATCH_MESSAGES,
         .calls = MAX_BATCH_MESSAGES,
         .max_bytes = MAX_BATCH_ANSWER_BYTES},
        {.name = "notifications at the message limit get no answer",
         .batch = batch_of(initialized, MAX_BATCH_MESSAGES)},
        {.name = "one message over the limit is refused before any runs",
         .batch = batch_of(GET_STATE, MAX_BATCH_MESSAGES + 1),
         .reply = Reply::refused_whole,
         .refused = BATCH_TOO_LARGE,
         .max_bytes = 200},
        {.name = "notifications over the limit are refused too",
         .batch = batch_of(initialized, MAX_BATCH_MESSAGES + 1),
         .reply = Reply::refused_whole,
         .refused = BATCH_TOO_LARGE,
         .max_bytes = 200},
        {.name = "200,000 numbers get one refusal, not 200,000 answers",
         .batch = batch_of("1", 200'000),
         .reply = Reply::refused_whole,
         .refused = BATCH_TOO_LARGE,
         .max_bytes = 200},
        {.name = "a smaller message limit",
         .batch = batch_of(GET_STATE, 4),
         .limits = {.max_messages = 3},
         .reply = Reply::refused_whole,
         .refused = BATCH_TOO_LARGE,
         .max_bytes = 200},
        // The answer that crosses the bound is kept; nothing after it runs.
        {.name = "tools/list answers past the byte bound stop the batch",
         .batch = batch_of(TOOLS_LIST, MAX_BATCH_MESSAGES),
         .limits = {.max_answer_bytes = small_bound},
         .answers = 16,
         .refused = BATCH_ANSWERS_TOO_LARGE,
         .max_bytes = small_bound + catalogue_answer + trailer},
        {.name = "large page answers past the default bound stop the batch",
         .batch = batch_of(GET_DOCUMENT, MAX_BATCH_MESSAGES),
         .replies = large_document,
         .answers = large_answers_kept,
         .refused = BATCH_ANSWERS_TOO_LARGE,
         .calls = large_answers_kept,
         .max_bytes = MAX_BATCH_ANSWER_BYTES + large_answer + trailer},
        {.name = "a last answer past the bound is kept, with nothing left to refuse",
         .batch = batch_of(GET_DOCUMENT, 1),
         .limits = {.max_answer_bytes = 1024},
         .replies = large_document,
         .answers = 1,
         .calls = 1,
         .max_bytes = large_answer + 2},
    };
    for (const auto& row : cases) {
        RecordingHost host;
        host.replies = row.replies;
        // The time covers parsing as well as handling, since the batch of 200,000 numbers has to
        // be read before it can be refused.
        const auto started = std::chrono::steady_clock::now();
        auto message = parse_message(row.batch);
        ASSERT_TRUE(message.has_value()) << row.name;
        const auto response = handle_mcp_message(host, *message, row.limits);
        const auto took = std::chrono::steady_clock::now() - started;
        // A wide margin, meant to catch work that grows out of proportion with the batch and not
        // to measure speed.
        EXPECT_LT(took, std::chrono::seconds(2)) << row.name;
        // For a stopped batch this is the proof that the messages behind the refusal were not run,
        // which the reply alone could not show.
        EXPECT_EQ(host.calls.size(), row.calls) << row.name;

        const std::string written = response ? to_compact_json(*response) : "";
        EXPECT_LE(written.size(), row.max_bytes) << row.name;
        // A batch refused as a whole gets a single object in place of an array, so the checks on
        // elements below do not apply to it.
        if (row.reply == Reply::refused_whole) {
            EXPECT_EQ(written, refusal(row.refused)) << row.name;
            continue;
        }
        // Nothing to say means no response at all; an empty array would be wrong here.
        if (row.answers == 0 && row.refused.empty()) {
            EXPECT_FALSE(response.has_value()) << row.name;
            continue;
        }
        ASSERT_TRUE(response.has_value() && response->is_array()) << row.name;
        // A refusal after some answers is one more element of the same array.
        const std::size_t expected = row.answers + (row.refused.empty() ? 0 : 1);
        ASSERT_EQ(response->size(), expected) << row.name;
        // Every element before the refusal must be a real answer, so a refusal in the middle would
        // fail here.
        for (std::size_t i = 0; i < row.answers; ++i) {
            EXPECT_TRUE((*response)[i].contains("result")) << row.name << " answer " << i;
        }
        if (!row.refused.empty()) {
            EXPECT_EQ(to_compact_json(response->back()), refusal(row.refused)) << row.name;
        }
    }
}

// Each text must come out either as the value, written compactly, or as the complete error answer
// a client would get.
TEST(McpMessages, ParseMessage) {
    struct Case {
        const char* name;
        std::string text;
        std::string outcome;  // the value as compact JSON, or the parse error's whole answer
    };
    // Nothing but brackets, opened and closed as often as the limit allows: the deepest message
    // that is still accepted.
    const std::string deepest = std::string(MAX_MESSAGE_DEPTH, '[') + std::string(MAX_MESSAGE_DEPTH, ']');
    // Apart from its depth this is valid JSON, so the refusal can only be about the nesting. The
    // object around the arrays adds one level more.
    const std::string too_deep =
        "{\"id\":" + std::string(MAX_MESSAGE_DEPTH + 1, '[') + "1" + std::string(MAX_MESSAGE_DEPTH + 1, ']') + "}";
    // The limit is written out as 512 in this text, so it has to be changed together with
    // MAX_MESSAGE_DEPTH. The id is null even though the message has one, because it was not
    // parsed.
    const std::string too_deep_answer =
        R"({"error":{"code":-32700,"message":"Parse error: JSON nested deeper than 512 levels"},"id":null,)"
        R"("jsonrpc":"2.0"})";
    // Whole and fractional numbers stay apart: 1 remains 1, 1.0 remains 1.0, and 1e2 is written
    // 100.0. The syntax error ends in column 9 because the text breaks off after 8 characters; its
    // wording is the JSON library's own and may change with the library. The last row puts 2,000
    // brackets and an escaped quote in a string, so whatever counts the depth must know where
    // strings end.
    const std::vector<Case> cases = {
        {"a request, keys sorted", R"( {"method":"ping","id":1} )", R"({"id":1,"method":"ping"})"},
        {"numbers keep their form", R"([1,1.0,-2,1e2,-0.5])", R"([1,1.0,-2,100.0,-0.5])"},
        {"text that is not JSON", "{\"id\":1,",
         R"({"error":{"code":-32700,"message":"Parse error: [json.exception.parse_error.101] parse error at line 1, )"
         R"(column 9: syntax error while parsing object key - unexpected end of input; expected string literal"},)"
         R"("id":null,"jsonrpc":"2.0"})"},
        {"nesting at the limit", deepest, deepest},
        {"nesting past the limit", too_deep, too_deep_answer},
        {"brackets inside strings do not count", "[\"" + std::string(2000, '[') + "\\\"\"]",
         "[\"" + std::string(2000, '[') + "\\\"\"]"},
    };
    for (const auto& row : cases) {
        auto parsed = parse_message(row.text);
        // A failure is turned into its answer with parse_error, so both outcomes can be compared
        // as one text.
        EXPECT_EQ(parsed ? to_compact_json(*parsed) : to_compact_json(parse_error(parsed.error())), row.outcome)
            << row.name;
    }
}

// A private folder for the file tools, removed afterwards.
class McpFileTools : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "penrook-mcp-test-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters in place, which is why it gets the
        // string's own buffer. The folder is new and open to this user alone.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    // Errors are ignored because a folder that cannot be removed says nothing about the tools
    // under test.
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // Binary mode keeps the bytes as given, line ends included. A failed assertion here leaves
    // this helper, not the test that called it, though the test is marked as failed.
    void write_file(const std::string& name, const std::string& bytes) {
        std::ofstream out(dir / name, std::ios::binary);
        out << bytes;
        ASSERT_TRUE(out.good()) << name;
    }
    // A missing file gives no value and an empty file gives an empty string, and the tables depend
    // on telling the two apart.
    std::optional<std::string> read_file(const std::string& name) {
        std::ifstream in(dir / name, std::ios::binary);
        if (!in) {
            return std::nullopt;
        }
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    // The folder's name is known only at run time, so the tables write {dir} and each loop fills
    // it in.
    std::string with_dir(const std::string& text) { return replace_all(text, "{dir}", dir.string()); }

    fs::path dir;
};

// Each row is one save in a folder whose target has been put into a known state first.
struct SaveCase {
    const char* name;
    std::string arguments;                // {dir} stands for the folder
    std::optional<std::string> existing;  // target's content before, if any
    std::string response;                 // result text or, with is_error, the failure
    // Selects whether response is wrapped as a result or as a tool error before it is compared.
    bool is_error;
    std::optional<std::string> after;  // target's content after; nullopt: absent
};

// Saves the page's HTML to real files. Besides the answer, each row checks what the target holds
// afterwards, since a refused save must leave an existing file as it was.
TEST_F(McpFileTools, SaveDocumentWritesACopy) {
    // The text has letters of two and three bytes, so the reported 19 can only be a count of
    // bytes. The literal is split before the e because that letter is a hexadecimal digit and
    // would be read as part of the escape before it.
    const std::string html =
        "<p>Gr\xC3\xBC\xC3\x9F"
        "e \xE2\x82\xAC</p>\n";  // 19 bytes, 16 characters
    // Stands in the way of one row's target, and stays there for the whole test.
    ASSERT_TRUE(fs::create_directory(dir / "folder.html"));
    // Only a boolean true for overwrite replaces a file; the text "yes" does not. The row with 100
    // old bytes shows that no tail of a longer file survives. In the NUL row the system's file
    // calls would end the name at target.txt, so the path has to be refused. Its expected text
    // carries the s suffix because a plain literal would be cut off at the same place.
    const std::vector<SaveCase> cases = {
        {"new file, upper-case extension", R"({"path":"{dir}/target.HTML"})", std::nullopt,
         R"({"bytes":19,"saved":"{dir}/target.HTML","saved_copy":true})", false, html},
        {"new file, mixed-case .htm", R"({"path":"{dir}/target.Htm","overwrite":false})", std::nullopt,
         R"({"bytes":19,"saved":"{dir}/target.Htm","saved_copy":true})", false, html},
        {"existing file without overwrite is left alone", R"({"path":"{dir}/target.html"})", "old content",
         "Cannot write {dir}/target.html: File exists (os error 17)", true, "old content"},
        {"overwrite that is not boolean counts as false", R"({"path":"{dir}/target.html","overwrite":"yes"})",
         "old content", "Cannot write {dir}/target.html: File exists (os error 17)", true, "old content"},
        {"existing longer file replaced with overwrite", R"({"path":"{dir}/target.html","overwrite":true})",
         std::string(100, 'x'), R"({"bytes":19,"saved":"{dir}/target.html","saved_copy":true})", false, html},
        {"overwrite creates a missing file", R"({"path":"{dir}/target.html","overwrite":true})", std::nullopt,
         R"({"bytes":19,"saved":"{dir}/target.html","saved_copy":true})", false, html},
        {"missing parent folder", R"({"path":"{dir}/missing/target.html"})", std::nullopt,
         "Cannot write {dir}/missing/target.html: No such file or directory (os error 2)", true, std::nullopt},
        {"a folder in the way, even with overwrite", R"({"path":"{dir}/folder.html","overwrite":true})", std::nullopt,
         "Cannot write {dir}/folder.html: Is a directory (os error 21)", true, std::nullopt},
        {"a NUL in the path names no file", R"({"path":"{dir}/target.txt\u0000.html","overwrite":true})", std::nullopt,
         "Cannot write {dir}/target.txt\u0000.html: Invalid argument (os error 22)"s, true, std::nullopt},
    };
    for (const auto& row : cases) {
        // The target is read out of the parsed arguments, so the escaped NUL is a real character
        // in it, as the handler will see it.
        const std::string target = Json::parse(with_dir(row.arguments))["path"];
        const fs::path relative = fs::path(target).lexically_relative(dir);
        std::error_code ignored;
        // This is the name the NUL path would shrink to. It is cleared first so that finding it
        // afterwards means this row wrote it.
        fs::remove(dir / "target.txt", ignored);
        // Removing would succeed on an empty folder, and the row that needs it in the way would
        // then lose its obstacle.
        if (relative.string() != "folder.html") {
            fs::remove(target, ignored);
        }
        if (row.existing) {
            write_file(relative.string(), *row.existing);
        }
        RecordingHost host;
        // The state is supplied to show that it is left out: a save's answer has only the byte
        // count, the path and the saved_copy mark.
        host.replies = {{"export_document", success({{"html", html}, {"title", "Report"}}, {{"state", {}}})}};
        const std::string expected =
            row.is_error ? error_text(with_dir(row.response)) : result_text(with_dir(row.response));
        EXPECT_EQ(answer(host, call("save_document", with_dir(row.arguments))), expected) << row.name;
        // The page is asked for the export in every row, even those whose write is then refused,
        // so the file is looked at after the export.
        EXPECT_EQ(to_compact_json(host.calls), R"([{"arguments":{},"name":"export_document"}])") << row.name;
        if (relative.string() != "folder.html") {
            EXPECT_EQ(read_file(relative.string()), row.after) << row.name;
        }
        // Checked in all rows, though it is the path with the NUL that could create this file.
        EXPECT_FALSE(fs::exists(dir / "target.txt")) << row.name;
    }
}

// Like SaveCase, but with the page's answer and the recorded calls in each row, since both depend
// on the extension.
struct ExportCase {
    const char* name;
    std::string file;  // the target's name in the folder
    // Further arguments as raw text behind the path, beginning with their own comma; empty when
    // the path is the only one.
    std::string arguments_after_path;
    ToolOutcome exported;  // the page's answer to export_document
    std::string calls;     // what reached the page
    std::string response;  // result text or, with is_error, the failure
    bool is_error;
    std::optional<std::string> before;  // target's content before, if any
    std::optional<std::string> after;   // target's content after; nullopt: absent
};

// The extension, in any mix of upper and lower case, decides the format asked of the page and the
// member expected back: docx_base64 for .docx, text for .txt and html for the other two.
TEST_F(McpFileTools, SaveDocumentExportsByTheExtension) {
    // The lengths are given because the bytes include NULs, at which a plain literal would end. 10
    // and 3 make the 13 bytes that the answer reports.
    const std::string package = std::string("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10) + std::string("\xff\x00\x80", 3);
    // Two letters here take two bytes each, which brings the file to 21 bytes. The line ends and
    // the tab must come through unchanged.
    const std::string text =
        "Gr\xC3\xBC\xC3\x9F"
        "e\n\tsecond line\n";  // 21 bytes
    const std::string html = "<p>x</p>";
    // Word and text exports name their format in the arguments, while an HTML export is asked for
    // with none.
    const std::string as_word = R"([{"arguments":{"format":"docx"},"name":"export_document"}])";
    const std::string as_text = R"([{"arguments":{"format":"txt"},"name":"export_document"}])";
    // An answer without the wanted member, or with one that is not text or not valid base64, is a
    // failure and no file appears; the asterisk is what spoils the base64 here. Empty text, on the
    // other hand, is a document and gives an empty file. An unsuitable extension is refused before
    // the page is asked, even with overwrite, so the old content stays.
    const std::vector<ExportCase> cases = {
        {"upper-case .DOCX, the package decoded from base64", "REPORT.DOCX", "",
         success({{"docx_base64", base64_encode(package)}, {"html", html}}), as_word,
         R"({"bytes":13,"saved":"{dir}/REPORT.DOCX","saved_copy":true})", false, std::nullopt, package},
        {"mixed-case .Txt as text", "notes.Txt", "", success({{"text", text}}, {{"state", {}}}), as_text,
         R"({"bytes":21,"saved":"{dir}/notes.Txt","saved_copy":true})", false, std::nullopt, text},
        {"empty text is an empty file", "empty.txt", "", success({{"text", ""}}), as_text,
         R"({"bytes":0,"saved":"{dir}/empty.txt","saved_copy":true})", false, std::nullopt, ""},
        {".htm still asks for HTML", "page.htm", "", success({{"html", html}}),
         R"([{"arguments":{},"name":"export_document"}])", R"({"bytes":8,"saved":"{dir}/page.htm","saved_copy":true})",
         false, std::nullopt, html},
        {"a Word answer without the package", "report.docx", "", success({{"html", html}}), as_word,
         "Export returned no Word document", true, std::nullopt, std::nullopt},
        {"a package that is not base64", "report.docx", "", success({{"docx_base64", "UEsD*A=="}}), as_word,
         "Export returned no Word document", true, std::nullopt, std::nullopt},
        {"a package that is not text", "report.docx", "", success({{"docx_base64", 5}}), as_word,
         "Export returned no Word document", true, std::nullopt, std::nullopt},
        {"a text answer without text", "notes.txt", "", success({{"html", html}}), as_text, "Export returned no text",
         true, std::nullopt, std::nullopt},
        {"the page's failure is the tool's", "notes.txt", "", failure("Penrook's window is closed"), as_text,
         "Penrook's window is closed", true, std::nullopt, std::nullopt},
        {"a Word copy does not replace a file without overwrite", "report.docx", "",
         success({{"docx_base64", base64_encode(package)}}), as_word,
         "Cannot write {dir}/report.docx: File exists (os error 17)", true, "old report", "old report"},
        {"a text copy replaces a file with overwrite", "notes.txt", R"(,"overwrite":true)", success({{"text", text}}),
         as_text, R"({"bytes":21,"saved":"{dir}/notes.txt","saved_copy":true})", false, std::string(100, 'x'), text},
        {"another extension never reaches the page", "slides.pdf", R"(,"overwrite":true)", success({{"text", text}}),
         "[]", "Use an .html, .htm, .docx or .txt output path", true, "old", "old"},
        {"nor does a name ending in a dot", "notes.", "", success({{"text", text}}), "[]",
         "Use an .html, .htm, .docx or .txt output path", true, std::nullopt, std::nullopt},
    };
    for (const auto& row : cases) {
        // Starting each row from an empty folder is what allows the listing below to count every
        // file it finds as this row's doing.
        for (const auto& entry : fs::directory_iterator(dir)) {
            fs::remove_all(entry.path());
        }
        if (row.before) {
            write_file(row.file, *row.before);
        }
        RecordingHost host;
        // Rows refused for their extension carry an answer as well; their empty list of calls
        // shows that it was not used.
        host.replies = {{"export_document", row.exported}};
        // The path is placed between quotes without escaping, which works as long as the folder's
        // name needs none.
        const std::string arguments =
            R"({"path":")" + (dir / row.file).string() + "\"" + row.arguments_after_path + "}";
        const std::string expected =
            row.is_error ? error_text(with_dir(row.response)) : result_text(with_dir(row.response));
        EXPECT_EQ(answer(host, call("save_document", arguments)), expected) << row.name;
        EXPECT_EQ(to_compact_json(host.calls), row.calls) << row.name;
        EXPECT_EQ(read_file(row.file), row.after) << row.name;
        // Only the target, and only when it was there or was written.
        std::set<std::string> names;
        // The folder is listed as well as the target read, so that a temporary file left behind by
        // a save would be noticed.
        for (const auto& entry : fs::directory_iterator(dir)) {
            names.insert(entry.path().filename().string());
        }
        EXPECT_EQ(names, row.after ? std::set<std::string>{row.file} : std::set<std::string>{}) << row.name;
    }
}

// The response is the whole answer with {dir} still in it, so there is no flag for errors: the
// rows call the wrappers themselves.
struct OpenCase {
    const char* name;
    std::string arguments;  // {dir} stands for the folder
    std::string response;   // whole answer, {dir} for the folder
    std::string calls;
};

// The handler reads the file and passes its content to the page, which does not open files itself
// in these calls. A file that cannot be read or is not UTF-8 is reported without asking the page.
TEST_F(McpFileTools, OpenDocumentReadsTheFile) {
    // 16 bytes with NULs among them and some that are not valid UTF-8, so they could not pass as
    // text and need the base64 form. The length is given because of the NULs.
    const std::string word_bytes("PK\x03\x04\x14\x00\x06\x00\xff\xfe\x80\x00word", 16);
    write_file("page.html",
               "<p>Gr\xC3\xBC\xC3\x9F"
               "e</p>\r\n");
    // A single byte E9 at the end is an accented letter in Latin-1 but an unfinished sequence in
    // UTF-8.
    write_file("latin1.txt", "caf\xE9");
    write_file("empty.txt", "");
    write_file("REPORT.DOCX", word_bytes);
    ASSERT_TRUE(fs::create_directory(dir / "folder"));
    // Its extension sends it down the path for Word files, which must report a folder just as the
    // path for text does.
    ASSERT_TRUE(fs::create_directory(dir / "bundle.docx"));
    // What the canned page reply below becomes once its value and its state are merged.
    const std::string opened = result_text(R"({"opened":true,"state":{"dirty":false}})");
    // The client's arguments are kept, name is set to the last part of the path, and the content
    // comes from the file alone: text or docx_base64 sent by the client is replaced or dropped. A
    // Word file therefore arrives without any text member. The line end in page.html is kept as it
    // is in the file.
    const std::vector<OpenCase> cases = {
        {"UTF-8 HTML with all arguments kept", R"({"path":"{dir}/page.html","discard_changes":true})", opened,
         R"([{"arguments":{"discard_changes":true,"name":"page.html","path":"{dir}/page.html",)"
         R"("text":"<p>Grüße</p>\r\n"},"name":"open_document"}])"},
        {"client text and Word data are replaced by the file's",
         R"({"path":"{dir}/page.html","text":"mine","docx_base64":"AAAA"})", opened,
         R"([{"arguments":{"name":"page.html","path":"{dir}/page.html","text":"<p>Grüße</p>\r\n"},)"
         R"("name":"open_document"}])"},
        {"empty text file", R"({"path":"{dir}/empty.txt"})", opened,
         R"([{"arguments":{"name":"empty.txt","path":"{dir}/empty.txt","text":""},"name":"open_document"}])"},
        {"Word file as base64 of its bytes, without text",
         R"({"path":"{dir}/REPORT.DOCX","text":"mine","discard_changes":false})", opened,
         R"([{"arguments":{"discard_changes":false,"docx_base64":"UEsDBBQABgD//oAAd29yZA==","name":"REPORT.DOCX",)"
         R"("path":"{dir}/REPORT.DOCX"},"name":"open_document"}])"},
        {"file that is not UTF-8", R"({"path":"{dir}/latin1.txt"})",
         error_text("Cannot read {dir}/latin1.txt: stream did not contain valid UTF-8"), "[]"},
        {"missing file", R"({"path":"{dir}/missing.html"})",
         error_text("Cannot read {dir}/missing.html: No such file or directory (os error 2)"), "[]"},
        {"a folder", R"({"path":"{dir}/folder"})", error_text("Cannot read {dir}/folder: Is a directory (os error 21)"),
         "[]"},
        {"a folder named like a Word file", R"({"path":"{dir}/bundle.docx"})",
         error_text("Cannot read {dir}/bundle.docx: Is a directory (os error 21)"), "[]"},
        {"a NUL in the path names no file", R"({"path":"{dir}/page.html\u0000.txt"})",
         error_text("Cannot read {dir}/page.html\u0000.txt: Invalid argument (os error 22)"s), "[]"},
    };
    for (const auto& row : cases) {
        RecordingHost host;
        // Every row gets the same willing page, so a row that fails does so before the page is
        // asked.
        host.replies = {{"open_document", success({{"opened", true}}, {{"state", {{"dirty", false}}}})}};
        // Here {dir} is filled in after the wrappers have escaped the text, so the folder's path
        // must have no characters that JSON would escape.
        EXPECT_EQ(answer(host, call("open_document", with_dir(row.arguments))), with_dir(row.response)) << row.name;
        EXPECT_EQ(to_compact_json(host.calls), with_dir(row.calls)) << row.name;
        for (const Json& page_call : host.calls) {
            if (page_call["arguments"].contains("docx_base64")) {
                // Decoding what the page received and comparing it with the bytes on disk checks
                // the content itself, beyond the base64 text written in the table.
                EXPECT_EQ(base64_decode(page_call["arguments"]["docx_base64"].get<std::string>()), word_bytes)
                    << row.name;
            }
        }
    }
}

// The page decides whether unsaved work may be discarded, so its refusal comes after the file was
// read and sent, and is passed on as a tool error in its own words.
TEST_F(McpFileTools, OpenDocumentReportsThePageRefusal) {
    write_file("page.html", "<p>x</p>");
    RecordingHost host;
    host.replies = {{"open_document", failure("Unsaved changes would be lost; pass discard_changes:true")}};
    EXPECT_EQ(answer(host, call("open_document", with_dir(R"({"path":"{dir}/page.html"})"))),
              error_text("Unsaved changes would be lost; pass discard_changes:true"));
    // The file's text was handed over although the page then declined it.
    EXPECT_EQ(to_compact_json(host.calls),
              with_dir(R"([{"arguments":{"name":"page.html","path":"{dir}/page.html","text":"<p>x</p>"},)"
                       R"("name":"open_document"}])"));
}

// One export, followed from the page's preparation through the printer to the file. Which of these
// steps were reached shows in calls and prints.
struct PdfCase {
    const char* name;
    std::string arguments;                // {dir} stands for the folder
    std::optional<std::string> existing;  // out.pdf's content before, if any
    ToolOutcome prepared;                 // the page's answer to prepare_pdf
    // An empty string is a print that succeeds and leaves an empty file, which is a different
    // failure from no value at all.
    std::optional<std::string> printed;   // what the printer writes; nullopt: it fails
    std::string calls;                    // what reached the page
    std::string response;                 // result text or, with is_error, the failure
    bool is_error;
    std::optional<std::string> after;  // out.pdf's content after; nullopt: absent
    // Rows that stop before the printer is reached set this to 0.
    std::size_t prints = 1;            // how often the host printed
};

TEST_F(McpFileTools, ExportPdfPrintsIntoATemporaryFileThatTakesTheTargetsNameOnlyWhenItIsAPdf) {
    // The first line is the mark by which the handler tells a PDF from other output. The two lines
    // have 9 and 12 bytes, 21 together.
    const std::string pdf = "%PDF-1.7\nthree pages\n";  // 21 bytes
    // The page count goes into the answer and the sizes go to the printer. The state extra does
    // appear in this tool's answer, unlike in that of save_document.
    const ToolOutcome a4 = ToolSuccess{Json{{"pages", 3}, {"paper", {{"heightMm", 297}, {"widthMm", 210}}}},
                                       Json{{"state", {{"dirty", true}}}}};
    // Once the page has been asked to prepare, end_pdf must follow, also when the preparation or
    // the print fails; otherwise the page would be left set up for printing.
    const std::string both = R"([{"arguments":{},"name":"prepare_pdf"},{"arguments":{},"name":"end_pdf"}])";
    // The path, the folder and a file in the way are checked first, and those rows leave the page
    // alone. Later failures come from the page, from a paper with a zero height, from the printer
    // or from what it wrote. In all of them the target keeps its old content, or stays absent,
    // even when overwrite was given.
    const std::vector<PdfCase> cases = {
        {"a new file", R"({"path":"{dir}/out.pdf"})", std::nullopt, a4, pdf, both,
         R"({"bytes":21,"pages":3,"saved":"{dir}/out.pdf","state":{"dirty":true}})", false, pdf},
        {"a file in the way is refused before the page is asked", R"({"path":"{dir}/out.pdf"})", "old", a4, pdf, "[]",
         "Cannot write {dir}/out.pdf: File exists (os error 17)", true, "old", 0},
        {"replaced with overwrite", R"({"path":"{dir}/out.pdf","overwrite":true})", "old", a4, pdf, both,
         R"({"bytes":21,"pages":3,"saved":"{dir}/out.pdf","state":{"dirty":true}})", false, pdf},
        {"a relative path", R"({"path":"out.pdf"})", std::nullopt, a4, pdf, "[]",
         "path must be an absolute path (got out.pdf)", true, std::nullopt, 0},
        {"not a .pdf path", R"({"path":"{dir}/out.html"})", std::nullopt, a4, pdf, "[]", "Use a .pdf output path", true,
         std::nullopt, 0},
        {"a missing folder", R"({"path":"{dir}/missing/out.pdf"})", std::nullopt, a4, pdf, "[]",
         "Cannot write {dir}/missing/out.pdf: No such file or directory (os error 2)", true, std::nullopt, 0},
        {"a print that fails part way", R"({"path":"{dir}/out.pdf","overwrite":true})", "old", a4, std::nullopt, both,
         "Cannot write {dir}/out.pdf: the engine could not print the page", true, "old"},
        {"a print that leaves the file empty", R"({"path":"{dir}/out.pdf","overwrite":true})", "old", a4, "", both,
         "Cannot write {dir}/out.pdf: the printed file is empty", true, "old"},
        {"a print that is no PDF", R"({"path":"{dir}/out.pdf"})", std::nullopt, a4, "<html></html>", both,
         "Cannot write {dir}/out.pdf: the printed file is not a PDF", true, std::nullopt},
        {"a page that cannot prepare", R"({"path":"{dir}/out.pdf"})", std::nullopt,
         std::unexpected(std::string("PDF export is unavailable here")), pdf, both,
         "Cannot write {dir}/out.pdf: PDF export is unavailable here", true, std::nullopt, 0},
        {"a page that names no paper", R"({"path":"{dir}/out.pdf"})", std::nullopt,
         ToolSuccess{Json{{"pages", 1}, {"paper", {{"heightMm", 0}, {"widthMm", 210}}}}}, pdf, both,
         "Cannot write {dir}/out.pdf: the paper of the PDF has no size", true, std::nullopt, 0},
    };
    for (const auto& row : cases) {
        std::error_code ignored;
        fs::remove(dir / "out.pdf", ignored);
        if (row.existing) {
            write_file("out.pdf", *row.existing);
        }
        RecordingHost host;
        // Only the preparation has a canned answer; end_pdf succeeds with null, which is enough as
        // its result does not show in the answer.
        host.replies = {{"prepare_pdf", row.prepared}};
        // Stands in for the engine and writes where it is told to. It refers to the row and the
        // folder, which both outlive the host that holds it.
        host.printer = [&](const std::string& file) -> std::expected<void, std::string> {
            // The printer gets a temporary file beside the target, never the target itself.
            EXPECT_EQ(fs::path(file).parent_path(), dir) << row.name;
            EXPECT_NE(fs::path(file).filename(), "out.pdf") << row.name;
            // Leaves half a file behind before failing, so that the listing below can show it was
            // cleared away and did not replace the target.
            if (!row.printed) {
                std::ofstream(file, std::ios::binary) << "%PDF-1.7 half";
                return std::unexpected(std::string("the engine could not print the page"));
            }
            // The stream is a temporary that closes at the end of the statement, so all the bytes
            // are in the file before the handler looks at it.
            std::ofstream(file, std::ios::binary) << *row.printed;
            return {};
        };
        const std::string expected =
            row.is_error ? error_text(with_dir(row.response)) : result_text(with_dir(row.response));
        EXPECT_EQ(answer(host, call("export_pdf", with_dir(row.arguments))), expected) << row.name;
        EXPECT_EQ(to_compact_json(host.calls), row.calls) << row.name;
        // Tells a print that failed from one that was not tried, which an answer beginning with
        // the same "Cannot write" would not make plain.
        EXPECT_EQ(host.prints.size(), row.prints) << row.name;
        EXPECT_EQ(read_file("out.pdf"), row.after) << row.name;
        std::set<std::string> names;
        // Besides the target nothing may be left, whatever the outcome, so the temporary file has
        // either taken the target's name or been removed.
        for (const auto& entry : fs::directory_iterator(dir)) {
            names.insert(entry.path().filename().string());
        }
        EXPECT_EQ(names, row.after ? std::set<std::string>{"out.pdf"} : std::set<std::string>{}) << row.name;
    }
}

}  // namespace
}  // namespace penrook::mcp

namespace penrook {
namespace {

// Turns the page's reply into an outcome. The page's summary becomes the state extra that the tool
// answers show, and its messages either travel as an extra or join the error text.
TEST(BridgeReplies, DecodePageReply) {
    struct Case {
        const char* name;
        std::string reply;
        // One text for both outcomes, so a success that should have been a failure shows up as a
        // plain difference.
        std::string outcome;  // {"extras","value"} on success, "error: ..." on failure
    };
    // Only the boolean true counts as success; the text "true" and the number 1 do not. A missing
    // or non-text error becomes "Command failed". Messages of a failure are joined in brackets
    // with those that are not text left out, so "Bad" with a, 2 and b gives "Bad (a; b)", and with
    // none left the brackets go too. An empty list of messages adds no extra to a success.
    const std::vector<Case> cases = {
        {"success with value and summary", R"({"ok":true,"value":{"a":1},"summary":{"dirty":true}})",
         R"({"extras":{"state":{"dirty":true}},"value":{"a":1}})"},
        {"success without value or summary", R"({"ok":true})", R"({"extras":{},"value":null})"},
        {"success with messages", R"({"ok":true,"value":3,"messages":["m1","m2"]})",
         R"({"extras":{"messages":["m1","m2"]},"value":3})"},
        {"success with no messages", R"({"ok":true,"value":3,"messages":[]})", R"({"extras":{},"value":3})"},
        {"failure with its error", R"({"ok":false,"error":"Nothing selected","summary":{"dirty":true}})",
         "error: Nothing selected"},
        {"failure without error", R"({"ok":false})", "error: Command failed"},
        {"failure with a numeric error", R"({"ok":false,"error":5})", "error: Command failed"},
        {"ok as the string true is no success", R"({"ok":"true","value":1})", "error: Command failed"},
        {"ok as 1 is no success", R"({"ok":1,"value":1})", "error: Command failed"},
        {"failure messages joined", R"({"ok":false,"error":"Bad","messages":["a",2,"b"]})", "error: Bad (a; b)"},
        {"failure messages without error", R"({"ok":false,"messages":["only"]})", "error: Command failed (only)"},
        {"failure messages none of them text", R"({"ok":false,"error":"Bad","messages":[1]})", "error: Bad"},
        {"not an object", R"([{"ok":true}])", "error: Command failed"},
        {"null", "null", "error: Command failed"},
    };
    for (const auto& row : cases) {
        auto outcome = decode_page_reply(mcp::Json::parse(row.reply));
        // The prefix keeps an error text from being mistaken for a value that happens to read the
        // same.
        const std::string got =
            outcome ? mcp::to_compact_json(mcp::Json{{"extras", outcome->extras}, {"value", outcome->value}})
                    : "error: " + outcome.error();
        EXPECT_EQ(got, row.outcome) << row.name;
    }
}

// The script is the call that reaches the page, with the id as a number, the operation as a quoted
// string and the arguments as a JSON object that the page reads as a literal.
TEST(BridgeReplies, AutomationScript) {
    struct Case {
        const char* name;
        // All 64 bits are used: the largest id must be written out in full digits, with no sign
        // and no exponent.
        std::uint64_t id;
        std::string operation;
        mcp::Json arguments;
        std::string script;
    };
    // Quotes and line breaks in a text are escaped so that it cannot end the string it stands in,
    // while the slash and angle brackets stay as they are. The lone byte C3 is an unfinished UTF-8
    // sequence and becomes the replacement character, so the script itself is valid UTF-8.
    const std::vector<Case> cases = {
        {"empty arguments", 7, "get_state", mcp::Json::object(),
         R"(window.__penrookAutomation.run(7, "get_state", {}))"},
        {"arguments with sorted keys", 42, "select", mcp::Json{{"start", 1}, {"end", 3}},
         R"(window.__penrookAutomation.run(42, "select", {"end":3,"start":1}))"},
        {"quotes and newlines escaped", 1, "insert_content", mcp::Json{{"text", "a\"b\n</script>"}},
         R"(window.__penrookAutomation.run(1, "insert_content", {"text":"a\"b\n</script>"}))"},
        {"text that is not UTF-8 replaced", 2, "insert_content", mcp::Json{{"text", "a\xC3"}},
         "window.__penrookAutomation.run(2, \"insert_content\", {\"text\":\"a\xEF\xBF\xBD\"})"},
        {"largest id", 18446744073709551615u, "view", mcp::Json{{"zoom", 0.25}},
         R"(window.__penrookAutomation.run(18446744073709551615, "view", {"zoom":0.25}))"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(automation_script(row.id, row.operation, row.arguments), row.script) << row.name;
    }
}

}  // namespace
}  // namespace penrook
