// The fixed texts carried by the executable: their exact bytes where the
// contract fixes them, and their form (line breaks, ASCII, structure) where
// only the facts are fixed. Agents and scripts parse these texts, so a stray
// LF in a CRLF text or a reordered key is a real fault.
#include "resources/stored_texts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using nlohmann::ordered_json;
namespace texts = penrook::texts;

constexpr std::string_view expected_help =
    R"(Penrook 1.1.8 (19) - shared Velk agent standard 1

Executable:
  penrook.exe --help | -h          Show this help without opening a window
  penrook.exe --version | -V       Show version and revision
  penrook.exe --guide              Print installed AGENTS.md
  penrook.exe --list               Print tools.json (MCP tools/list schemas)
  penrook.exe --license            Print software notice
  penrook.exe --agent              Enable MCP in existing editor, or open it
  penrook.exe --mcp                MCP over stdin/stdout in its own window
  penrook.exe --mcp-http[=PORT]     Enable local Streamable HTTP MCP
  penrook.exe --new-window         Isolated editor instance
  penrook.exe [--] FILE            Open a file, including via Windows Open With

PowerShell CLI (PowerShell 5.1+, no Node.js required):
  .\velk-cli.ps1 -Help | -Guide | -List
  .\velk-cli.ps1 [-Tool NAME] [-Arguments JSON | -ArgumentsFile PATH]
                 [-Port 47817] [-Launch] [-ExePath PATH] [-ConnectOnly]
  powershell.exe -NoProfile -ExecutionPolicy Bypass -File .\velk-cli.ps1 -Help

Default command: get_state. CLI calls leave the editor open.
Without -Launch, attach to/enable an existing editor; a closed app stays closed.
CLI stdout is the MCP result as JSON; exit 0 success, 1 error.
Launch syntax errors exit 2. Help, guide and list need no running app.
Default endpoint: http://127.0.0.1:47817/mcp
Custom initial port: PENROOK_MCP_PORT, or --mcp-http=PORT (1..65535).
Read AGENTS.md and tools.json for this app's commands and file/editing rules.
Normal launch leaves MCP off; --agent enables it for the current session.
)";

enum class LineBreaks { lf, crlf };

bool is_ascii(std::string_view text) {
    for (unsigned char c : text) {
        if (c > 0x7f)
            return false;
    }
    return true;
}

// True when every line break is of the given kind and no lone CR exists.
bool uses_only(std::string_view text, LineBreaks kind) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool cr = text[i] == '\r';
        const bool lf = text[i] == '\n';
        if (kind == LineBreaks::lf && cr)
            return false;
        if (kind == LineBreaks::crlf) {
            if (cr && (i + 1 == text.size() || text[i + 1] != '\n'))
                return false;
            if (lf && (i == 0 || text[i - 1] != '\r'))
                return false;
        }
    }
    return true;
}

std::vector<std::string> lines_of(std::string_view text, LineBreaks kind) {
    const std::string_view brk = kind == LineBreaks::crlf ? "\r\n" : "\n";
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find(brk, start);
        if (end == std::string_view::npos)
            end = text.size();
        lines.emplace_back(text.substr(start, end - start));
        start = end + brk.size();
    }
    return lines;
}

std::vector<std::string> keys_of(const ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    return keys;
}

// The catalogue's written form: two-space indentation, one member or element
// per line, CRLF breaks, final CRLF.
std::string write_catalogue(const ordered_json& catalogue) {
    std::string out;
    for (char c : catalogue.dump(2)) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out + "\r\n";
}

ordered_json parsed_catalogue() {
    return ordered_json::parse(texts::tool_catalogue, nullptr, /*allow_exceptions=*/false);
}

struct StoredText {
    const char* name;
    std::string_view text;
    LineBreaks breaks;
};

void PrintTo(const StoredText& text, std::ostream* out) {
    *out << text.name;
}

class StoredTexts : public testing::TestWithParam<StoredText> {};

TEST_P(StoredTexts, AreAsciiWithOneKindOfLineBreakAndEndWithOne) {
    const auto& [name, text, breaks] = GetParam();
    ASSERT_FALSE(text.empty());
    EXPECT_TRUE(is_ascii(text));
    EXPECT_TRUE(uses_only(text, breaks));
    EXPECT_TRUE(text.ends_with(breaks == LineBreaks::crlf ? "\r\n" : "\n"));
}

INSTANTIATE_TEST_SUITE_P(All, StoredTexts,
                         testing::Values(StoredText{"help", texts::help_text, LineBreaks::lf},
                                         StoredText{"version", texts::version_line, LineBreaks::lf},
                                         StoredText{"guide", texts::agent_guide, LineBreaks::crlf},
                                         StoredText{"catalogue", texts::tool_catalogue, LineBreaks::crlf},
                                         StoredText{"notice", texts::software_notice, LineBreaks::crlf},
                                         StoredText{"identity", texts::agent_identity, LineBreaks::lf}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HelpText, IsTheFixedTwentyEightLines) {
    EXPECT_EQ(texts::help_text, expected_help);
    EXPECT_EQ(texts::help_text.size(), 1616u);
    EXPECT_EQ(lines_of(texts::help_text, LineBreaks::lf).size(), 28u);
}

TEST(HelpText, PortOptionHasOneExtraSpaceBeforeItsDescription) {
    EXPECT_NE(texts::help_text.find("--mcp-http[=PORT]     Enable"), std::string_view::npos);
    EXPECT_NE(texts::help_text.find("--new-window         Isolated"), std::string_view::npos);
}

TEST(VersionLine, NamesVersionAndRevision) {
    EXPECT_EQ(texts::version_line, "Penrook 1.1.8 (19)\n");
}

struct ToolRow {
    std::string_view name;
    std::vector<std::string> properties;
    std::vector<std::string> required;
    bool read_only;
    bool destructive;
};

const std::vector<ToolRow> expected_tools = {
    {"guide", {}, {}, true, false},
    {"get_state", {}, {}, true, false},
    {"get_document", {}, {}, true, false},
    {"new_document", {"name", "discard_changes"}, {}, false, true},
    {"open_document", {"path", "discard_changes"}, {"path"}, false, true},
    {"save_document", {"path", "overwrite"}, {"path"}, false, true},
    {"select", {"all", "start", "end"}, {}, false, false},
    {"insert_content", {"html", "text"}, {}, false, false},
    {"replace_document", {"html"}, {"html"}, false, false},
    {"format", {"action", "value"}, {"action"}, false, false},
    {"insert_table", {"rows", "columns"}, {"rows", "columns"}, false, false},
    {"page_setup", {"size", "orientation", "margins"}, {}, false, false},
    {"history", {"action", "index"}, {}, false, false},
    {"view", {"zoom"}, {"zoom"}, false, false},
    {"agent_control", {"enabled"}, {"enabled"}, false, false},
    // Added after the first fifteen, whose texts stay as they were.
    {"find", {"query", "match_case", "whole_words", "limit"}, {"query"}, true, false},
    {"replace_text",
     {"query", "replacement", "match_case", "whole_words", "all", "nth"},
     {"query", "replacement"},
     false,
     false},
    {"export_pdf", {"path", "overwrite"}, {"path"}, false, true},
};

TEST(ToolCatalogue, HasTheFixedSizeAndReadsBackToTheSameBytes) {
    // The first fifteen tools as they always were (8,844 bytes up to the
    // last one's closing brace), then the three added after them.
    EXPECT_EQ(texts::tool_catalogue.size(), 11238u);
    const auto catalogue = parsed_catalogue();
    ASSERT_FALSE(catalogue.is_discarded());
    ASSERT_TRUE(catalogue.is_array());
    EXPECT_EQ(write_catalogue(catalogue), texts::tool_catalogue);
}

TEST(ToolCatalogue, ListsTheToolsInOrderWithTheirSchemas) {
    const auto catalogue = parsed_catalogue();
    ASSERT_TRUE(catalogue.is_array());
    ASSERT_EQ(catalogue.size(), expected_tools.size());
    const std::vector<std::string> tool_keys = {"name", "description", "inputSchema", "annotations"};
    const std::vector<std::string> schema_keys = {"type", "properties", "required", "additionalProperties"};
    const std::vector<std::string> hint_keys = {"readOnlyHint", "destructiveHint", "openWorldHint"};
    for (std::size_t i = 0; i < expected_tools.size(); ++i) {
        const auto& row = expected_tools[i];
        const auto& tool = catalogue[i];
        SCOPED_TRACE(row.name);
        ASSERT_EQ(keys_of(tool), tool_keys);
        EXPECT_EQ(tool["name"].get<std::string>(), row.name);
        ASSERT_TRUE(tool["description"].is_string());
        EXPECT_TRUE(tool["description"].get<std::string>().ends_with("."));

        const auto& schema = tool["inputSchema"];
        ASSERT_EQ(keys_of(schema), schema_keys);
        EXPECT_EQ(schema["type"], "object");
        EXPECT_EQ(keys_of(schema["properties"]), row.properties);
        EXPECT_EQ(schema["required"].get<std::vector<std::string>>(), row.required);
        EXPECT_EQ(schema["additionalProperties"], false);

        const auto& hints = tool["annotations"];
        ASSERT_EQ(keys_of(hints), hint_keys);
        EXPECT_EQ(hints["readOnlyHint"], row.read_only);
        EXPECT_EQ(hints["destructiveHint"], row.destructive);
        EXPECT_EQ(hints["openWorldHint"], false);
    }
}

TEST(ToolCatalogue, ArgumentEntriesKeepTheirKeyOrder) {
    const std::vector<std::string> order = {"type", "description", "enum", "minimum", "maximum"};
    for (const auto& tool : parsed_catalogue()) {
        for (const auto& [argument, entry] : tool["inputSchema"]["properties"].items()) {
            SCOPED_TRACE(tool["name"].get<std::string>() + "." + argument);
            const auto keys = keys_of(entry);
            ASSERT_FALSE(keys.empty());
            EXPECT_EQ(keys.front(), "type");
            // The keys must be a subsequence of the fixed order.
            std::size_t at = 0;
            for (const auto& key : keys) {
                while (at < order.size() && order[at] != key)
                    ++at;
                EXPECT_LT(at, order.size()) << "unexpected or misplaced key " << key;
            }
        }
    }
}

TEST(ToolCatalogue, FormatValueIsTheOnlyUnionAndViewZoomTheOnlyFractionalBound) {
    std::vector<std::string> unions;
    std::vector<std::string> fractional;
    for (const auto& tool : parsed_catalogue()) {
        for (const auto& [argument, entry] : tool["inputSchema"]["properties"].items()) {
            const auto where = tool["name"].get<std::string>() + "." + argument;
            if (entry["type"].is_array())
                unions.push_back(where);
            for (const char* bound : {"minimum", "maximum"}) {
                if (!entry.contains(bound))
                    continue;
                const double value = entry[bound].get<double>();
                if (value != std::floor(value))
                    fractional.push_back(where + "." + bound);
            }
        }
    }
    EXPECT_EQ(unions, std::vector<std::string>{"format.value"});
    EXPECT_EQ(fractional, std::vector<std::string>{"view.zoom.minimum"});

    const auto catalogue = parsed_catalogue();
    EXPECT_EQ(catalogue.at(9).at("inputSchema").at("properties").at("value").at("type"),
              ordered_json::parse(R"(["string","number"])"));
    const auto& zoom = catalogue.at(13).at("inputSchema").at("properties").at("zoom");
    EXPECT_EQ(zoom["minimum"].get<double>(), 0.25);
    EXPECT_EQ(zoom["maximum"].get<double>(), 3.0);
}

TEST(ToolCatalogue, EnumsAndIntegerBoundsAreTheDocumentedOnes) {
    struct Row {
        std::size_t tool;
        const char* argument;
        const char* expected;  // the entry as compact JSON
    };
    const Row rows[] = {
        {4, "path", R"({"type":"string","description":"Absolute input path"})"},
        {6, "end", R"({"type":"integer","minimum":0,"maximum":2147483647})"},
        {9, "action",
         R"({"type":"string","enum":["bold","italic","underline","strike","superscript","subscript",)"
         R"("align","font_size","font_family","color","highlight","clear"]})"},
        {10, "rows", R"({"type":"integer","minimum":1,"maximum":100})"},
        {10, "columns", R"({"type":"integer","minimum":1,"maximum":20})"},
        {11, "size", R"({"type":"string","enum":["a4","letter","legal","a5"]})"},
        {11, "margins", R"({"type":"string","enum":["normal","narrow","moderate","wide"]})"},
        {12, "action", R"({"type":"string","enum":["list","undo","redo","jump"]})"},
        {14, "enabled", R"({"type":"boolean"})"},
    };
    const auto catalogue = parsed_catalogue();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.argument);
        EXPECT_EQ(catalogue.at(row.tool).at("inputSchema").at("properties").at(row.argument).dump(), row.expected);
    }
}

TEST(AgentGuide, StartsWithACommentThenTheTitleAndHasTheSectionsInOrder) {
    const auto lines = lines_of(texts::agent_guide, LineBreaks::crlf);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("<!--"));
    EXPECT_TRUE(lines[0].ends_with("-->"));
    EXPECT_EQ(lines[1], "# Penrook agent help");

    std::vector<std::string> headings;
    for (const auto& line : lines) {
        if (line.starts_with("## ") || line.starts_with("### "))
            headings.push_back(line);
    }
    ASSERT_EQ(headings.size(), 7u);
    EXPECT_EQ(headings[0], "## Shared Velk agent standard (version 1)");
    EXPECT_EQ(headings[1], "### Discover commands without opening the app");
    EXPECT_EQ(headings[2], "### Control the existing editor");
    EXPECT_EQ(headings[3], "### Connect an MCP client");
    EXPECT_EQ(headings[4], "### Session and editing rules");
    EXPECT_TRUE(headings[5].starts_with("## "));  // the maker's notices
    EXPECT_EQ(headings[6], "## Tools and safe editing");
}

TEST(AgentGuide, HasOneTableRowPerCatalogueTool) {
    for (const auto& tool : parsed_catalogue()) {
        const auto row = "\r\n| `" + tool["name"].get<std::string>() + "` |";
        EXPECT_NE(texts::agent_guide.find(row), std::string_view::npos) << row;
    }
}

TEST(AgentIdentity, HoldsTheApplicationsNamesAndPort) {
    const auto identity = ordered_json::parse(texts::agent_identity, nullptr, false);
    ASSERT_FALSE(identity.is_discarded());
    EXPECT_EQ(identity, ordered_json::parse(R"({
    "name": "Penrook", "id": "penrook", "exe": "penrook.exe", "port": 47817,
    "portEnv": "PENROOK_MCP_PORT", "aliases": ["penrook-cli.ps1", "penrook-agent.ps1"]})"));
}

}  // namespace
