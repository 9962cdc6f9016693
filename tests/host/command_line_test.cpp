// The command line as a user meets it: the built executable's output and
// exit code for each case, plus the parsers' own tables.
#include <gtest/gtest.h>

#include "lib/launch_options.hpp"
#include "resources/stored_texts.hpp"
#include "run_process.hpp"

namespace penrook {
namespace {

using testing::run_process;
using Env = std::map<std::string, std::optional<std::string>>;

// Adds the one newline that the executable prints after a stored text.
std::string with_empty_line(std::string_view text) {
    return std::string(text) + "\n";
}

// The rejected text follows this prefix directly. An empty port therefore gives a message that
// ends in the colon and space.
const std::string port_error = "Port must be an integer from 1 to 65535: ";
// U+FFFD, which stands in for each byte that starts no UTF-8 sequence.
const std::string replacement = "\xEF\xBF\xBD";

// One run of the executable. Both streams are compared whole, so a print option must leave err
// empty and a usage error must leave out empty.
struct CliCase {
    const char* name;
    std::vector<std::string> args;
    // A variable set to an empty string is not the same as one left out: the row with an empty
    // PENROOK_MCP_PORT expects a port error.
    Env env;
    int exit_code;
    std::string out;
    std::string err;
};

// Starts a new process for each row, so no row can affect the next. The rows also fix which option
// wins when several are given, whatever their order: help over list, version over guide, guide
// over list, list over license.
TEST(CommandLine, ExecutableAnswersEachCase) {
    // Taken from the stored texts, so rewording the help or the version line needs no change here.
    const std::string help = with_empty_line(texts::help_text);
    const std::string version = with_empty_line(texts::version_line);
    // Print options answer before the port variable is judged, hence exit code 0 with the port
    // "nope". An unknown option is reported with exit code 2, even after a file name. In the
    // overlong row the literal is split before "etc" because a hex escape takes in every hex digit
    // after it, and "\xafe" would be read as one escape.
    const CliCase cases[] = {
        {"help", {"--help"}, {}, 0, help, ""},
        {"short help", {"-h"}, {}, 0, help, ""},
        {"help after a double dash", {"--", "--help"}, {}, 0, help, ""},
        {"help wins over list", {"--list", "--help"}, {}, 0, help, ""},
        {"version", {"--version"}, {}, 0, version, ""},
        {"short version", {"-V"}, {}, 0, version, ""},
        {"version wins over guide", {"--guide", "--version"}, {}, 0, version, ""},
        {"version before an unknown option", {"--version", "-x"}, {}, 0, version, ""},
        {"guide", {"--guide"}, {}, 0, with_empty_line(texts::agent_guide), ""},
        {"list", {"--list"}, {}, 0, with_empty_line(texts::tool_catalogue), ""},
        {"guide wins over list", {"--list", "--guide"}, {}, 0, with_empty_line(texts::agent_guide), ""},
        {"license", {"--license"}, {}, 0, with_empty_line(texts::software_notice), ""},
        {"list wins over license", {"--license", "--list"}, {}, 0, with_empty_line(texts::tool_catalogue), ""},
        {"print options ignore a bad port", {"--help"}, {{"PENROOK_MCP_PORT", "nope"}}, 0, help, ""},
        {"unknown option", {"-x"}, {}, 2, "", "Unknown option: -x. Use --help.\n"},
        {"options are case-sensitive", {"--Help"}, {}, 2, "", "Unknown option: --Help. Use --help.\n"},
        {"lone dash", {"-"}, {}, 2, "", "Unknown option: -. Use --help.\n"},
        {"unknown option after a file", {"a.html", "--bogus"}, {}, 2, "", "Unknown option: --bogus. Use --help.\n"},
        {"port zero", {"--mcp-http=0"}, {}, 2, "", port_error + "0\n"},
        {"port too large", {"--mcp-http=65536"}, {}, 2, "", port_error + "65536\n"},
        {"negative port", {"--mcp-http=-1"}, {}, 2, "", port_error + "-1\n"},
        {"port with letters", {"--mcp-http=12a"}, {}, 2, "", port_error + "12a\n"},
        {"empty port", {"--mcp-http="}, {}, 2, "", port_error + "\n"},
        {"empty port variable beats a valid option",
         {"--mcp-http=8080"},
         {{"PENROOK_MCP_PORT", ""}},
         2,
         "",
         port_error + "\n"},
        {"bad port variable", {}, {{"PENROOK_MCP_PORT", "70000"}}, 2, "", port_error + "70000\n"},
        {"unknown option with bytes that are not UTF-8",
         {"--\xff\xfe"},
         {},
         2,
         "",
         "Unknown option: --" + replacement + replacement + ". Use --help.\n"},
        {"unknown option cut off inside a sequence",
         {"-x\xc3"},
         {},
         2,
         "",
         "Unknown option: -x" + replacement + ". Use --help.\n"},
        {"unknown option with an overlong encoding",
         {"--\xc0\xaf"
          "etc"},
         {},
         2,
         "",
         "Unknown option: --" + replacement + replacement + "etc. Use --help.\n"},
        {"unknown option in valid UTF-8 is kept",
         {"--h\xc3\xa9lp"},
         {},
         2,
         "",
         "Unknown option: --h\xc3\xa9lp. Use --help.\n"},
        {"port with bytes that are not UTF-8",
         {"--mcp-http=80\xff"},
         {},
         2,
         "",
         port_error + "80" + replacement + "\n"},
        {"port with a lone continuation byte", {"--mcp-http=\x80"}, {}, 2, "", port_error + replacement + "\n"},
        {"port variable that is not UTF-8 counts as unset",
         {"-x"},
         {{"PENROOK_MCP_PORT", "\xff"}},
         2,
         "",
         "Unknown option: -x. Use --help.\n"},
    };
    // EXPECT, not ASSERT, lets the remaining rows run after a mismatch, and the case name tells
    // which row failed.
    for (const auto& c : cases) {
        auto result = run_process(PENROOK_EXE, c.args, c.env);
        EXPECT_EQ(result.exit_code, c.exit_code) << c.name;
        EXPECT_EQ(result.out, c.out) << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
    }
}

// One leading plus sign and leading zeros in any number are accepted, so the value counts and not
// the length: "000000000000000047817" is 47817. Spaces, a second sign, a digit outside ASCII and a
// number too long for any integer type are refused.
TEST(CommandLine, ParsePort) {
    // An empty optional means that the parse must fail with the port message followed by the text
    // itself.
    const std::pair<const char*, std::optional<std::uint16_t>> cases[] = {
        {"1", 1},
        {"65535", 65535},
        {"+8080", 8080},
        {"08080", 8080},
        {"000000000000000047817", 47817},
        {"", {}},
        {"+", {}},
        {"-", {}},
        {"-1", {}},
        {"0", {}},
        {"65536", {}},
        {" 80", {}},
        {"80 ", {}},
        {"12a", {}},
        {"++80", {}},
        {"99999999999999999999999", {}},
        {"\xd9\xa1", {}},
    };
    for (const auto& [text, expected] : cases) {
        auto port = parse_port(text);
        if (expected) {
            // ASSERT is needed because the next line dereferences the result.
            ASSERT_TRUE(port.has_value()) << text;
            EXPECT_EQ(*port, *expected) << text;
        } else {
            ASSERT_FALSE(port.has_value()) << text;
            EXPECT_EQ(port.error(), port_error + text);
        }
    }
    // Bytes that are not UTF-8 reach the message repaired.
    const std::pair<const char*, std::string> repaired[] = {
        {"\xff", replacement},
        {"8\xe2\x82", "8" + replacement + replacement},
        {"\xed\xa0\x80", replacement + replacement + replacement},  // a surrogate
    };
    // Each byte of a broken sequence gets a replacement of its own: "8\xe2\x82" keeps the 8 and
    // shows two replacements, not one for the whole cut-off sequence.
    for (const auto& [text, shown] : repaired) {
        auto port = parse_port(text);
        ASSERT_FALSE(port.has_value()) << text;
        EXPECT_EQ(port.error(), port_error + shown);
    }
}

// The second argument of parse_launch_options is the port to use when no option names one, so 4000
// in a row means that the default came through.
TEST(CommandLine, ParseLaunchOptions) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> files;
        std::uint16_t port;
        // mcp and http are independent of each other: --mcp sets the first, while --mcp-http, with
        // or without a port, and --agent set the second.
        bool mcp, http, new_window;
    };
    const Case cases[] = {
        {"nothing", {}, {}, 4000, false, false, false},
        {"files in order among options",
         {"b.html", "--agent", "a.docx"},
         {"b.html", "a.docx"},
         4000,
         false,
         true,
         false},
        {"double dash makes files of options",
         {"--", "-notes.html", "--mcp"},
         {"-notes.html", "--mcp"},
         4000,
         false,
         false,
         false},
        {"flags may repeat", {"--mcp", "--mcp", "--new-window"}, {}, 4000, true, false, true},
        {"mcp-http alone", {"--mcp-http"}, {}, 4000, false, true, false},
        {"later port wins", {"--mcp-http=5000", "--mcp-http=+6000"}, {}, 6000, false, true, false},
        {"mcp with agent", {"--mcp", "--agent"}, {}, 4000, true, true, false},
    };
    for (const auto& c : cases) {
        auto options = parse_launch_options(c.args, 4000);
        // The streamed error is evaluated only when the assertion fails, so error() is not called
        // on a result that holds options.
        ASSERT_TRUE(options.has_value()) << c.name << ": " << options.error();
        EXPECT_EQ(options->files, c.files) << c.name;
        EXPECT_EQ(options->port, c.port) << c.name;
        EXPECT_EQ(options->mcp, c.mcp) << c.name;
        EXPECT_EQ(options->http, c.http) << c.name;
        EXPECT_EQ(options->new_window, c.new_window) << c.name;
    }
    // A valid port earlier on the line does not rescue a bad one after it.
    auto bad_port = parse_launch_options(std::vector<std::string>{"--mcp-http=5000", "--mcp-http=x"}, 4000);
    ASSERT_FALSE(bad_port.has_value());
    EXPECT_EQ(bad_port.error(), port_error + "x");
    // The parser's message has no newline at its end; the executable's output does.
    auto unknown = parse_launch_options(std::vector<std::string>{"a.html", "-\xff"}, 4000);
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error(), "Unknown option: -" + replacement + ". Use --help.");
}

}  // namespace
}  // namespace penrook
