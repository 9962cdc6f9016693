// The stdio transport on pipes: the test writes standard input and reads
// standard output line by line, with a stand-in message handler.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mcp/messages.hpp"
#include "mcp/transports.hpp"
#include "mcp_test_handler.hpp"

namespace penrook {
namespace {

using namespace std::chrono_literals;
using testing::json;
using testing::result_for;
using testing::TestHandler;

const std::string PING = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
const std::string PONG = result_for(1, json::object()).dump();

std::string parse_error_line(std::string_view text) {
    auto parsed = mcp::parse_message(text);
    EXPECT_FALSE(parsed.has_value()) << text;
    return mcp::parse_error(parsed ? "" : parsed.error()).dump();
}

// One serve_stdio call on a pair of pipes, run on its own thread.
class StdioRun {
public:
    explicit StdioRun(const TestHandler& handler) {
        int input[2];
        int output[2];
        if (::pipe(input) != 0 || ::pipe(output) != 0) {
            ADD_FAILURE() << "no pipes";
            return;
        }
        m_input_write = input[1];
        m_output_read = output[0];
        m_out = ::fdopen(output[1], "w");
        auto returned = std::make_shared<std::promise<void>>();
        m_returned = returned->get_future();
        // Detached, so that a loop that never returns fails the test rather
        // than hanging it in a destructor.
        std::thread([in = input[0], out = m_out, serve = handler.handler(), returned] {
            mcp::serve_stdio(in, out, serve);
            ::close(in);
            returned->set_value();
        }).detach();
    }

    // The output stream stays open unless rest_of_output closed it: after a
    // failure, line threads may still be writing to it.
    ~StdioRun() {
        end_input();
        (void)returned(30s);
        if (m_out == nullptr) {
            ::close(m_output_read);
        }
    }

    bool write(std::string_view text) {
        while (!text.empty()) {
            ssize_t written = ::write(m_input_write, text.data(), text.size());
            if (written <= 0) {
                return false;
            }
            text.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

    void end_input() {
        if (m_input_write >= 0) {
            ::close(m_input_write);
            m_input_write = -1;
        }
    }

    bool returned(std::chrono::seconds limit) { return m_returned.wait_for(limit) == std::future_status::ready; }

    // The next output line without its line feed; nullopt when none came
    // within the limit.
    std::optional<std::string> read_line(std::chrono::seconds limit = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            if (auto end = m_pending.find('\n'); end != std::string::npos) {
                std::string line = m_pending.substr(0, end);
                m_pending.erase(0, end + 1);
                return line;
            }
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd ready{m_output_read, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            char buffer[65536];
            ssize_t got = ::read(m_output_read, buffer, sizeof buffer);
            if (got <= 0) {
                return std::nullopt;
            }
            m_pending.append(buffer, static_cast<std::size_t>(got));
        }
    }

    std::vector<std::string> read_lines(std::size_t count) {
        std::vector<std::string> lines;
        while (lines.size() < count) {
            auto line = read_line();
            if (!line) {
                ADD_FAILURE() << "only " << lines.size() << " of " << count << " lines came";
                break;
            }
            lines.push_back(std::move(*line));
        }
        return lines;
    }

    // Closes the output, after the loop returned and every expected line was
    // read, and returns whatever else was written.
    std::string rest_of_output() {
        if (!returned(30s)) {
            ADD_FAILURE() << "the loop did not return";
            return "";
        }
        std::fclose(std::exchange(m_out, nullptr));
        std::string rest = std::exchange(m_pending, {});
        char buffer[4096];
        for (ssize_t got; (got = ::read(m_output_read, buffer, sizeof buffer)) > 0;) {
            rest.append(buffer, static_cast<std::size_t>(got));
        }
        return rest;
    }

private:
    int m_input_write = -1;
    int m_output_read = -1;
    std::FILE* m_out = nullptr;
    std::future<void> m_returned;
    std::string m_pending;
};

std::vector<std::string> sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(McpStdio, AnswersEachLineAndNothingForBlankOnes) {
    TestHandler handler;
    StdioRun run(handler);
    const std::string echo = R"({"jsonrpc":"2.0","id":2,"method":"echo","params":[" \r"]})";
    const std::string notification = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";
    ASSERT_TRUE(run.write("\n   \n\t \r\n\r\n"));
    ASSERT_TRUE(run.write(PING + "\r\n"));  // a carriage return before the line feed
    ASSERT_TRUE(run.write("\v\f \n" + notification + "\n"));
    ASSERT_TRUE(run.write(echo + "\n"));
    run.end_input();
    ASSERT_TRUE(run.returned(30s)) << "the end of input ends the loop";
    EXPECT_EQ(sorted(run.read_lines(2)), sorted({PONG, result_for(2, json::array({" \r"})).dump()}));
    // The notification's thread may still be on its way to the handler.
    EXPECT_TRUE(handler.wait_for_calls(3));
    EXPECT_EQ(run.rest_of_output(), "") << "blank lines and the notification get nothing";
    EXPECT_EQ(handler.calls(), 3u);
}

TEST(McpStdio, AnswersTextThatIsNotOneJsonValueWithAParseError) {
    const std::vector<std::string> lines = {
        "{",
        PING + PING,  // two objects back to back
        PING + " 1", "ping", "[1,",
    };
    TestHandler handler;
    StdioRun run(handler);
    std::vector<std::string> expected;
    for (const std::string& line : lines) {
        ASSERT_TRUE(run.write(line + "\n"));
        expected.push_back(parse_error_line(line));
    }
    ASSERT_TRUE(run.write(PING + "\n"));
    expected.push_back(PONG);
    EXPECT_EQ(sorted(run.read_lines(expected.size())), sorted(expected)) << "the transport goes on after each";
    EXPECT_EQ(handler.calls(), 1u);
}

TEST(McpStdio, HandlesLinesConcurrentlyAndWritesEachAnswerAsOneLine) {
    // Each answer is larger than a pipe holds, so it takes several writes.
    constexpr std::size_t LINES = 32;
    TestHandler handler;
    StdioRun run(handler);
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < LINES; ++i) {
        std::string id = std::to_string(i) + ":" + std::string(100'000, static_cast<char>('a' + i % 26));
        ASSERT_TRUE(run.write(json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "slow"}}.dump() + "\n"));
        expected.push_back(result_for(id, {{"released", true}}).dump());
    }
    const bool all_at_once = handler.wait_for_waiting(LINES);
    handler.open_gate();
    ASSERT_TRUE(all_at_once) << "every line is being handled at once";
    EXPECT_EQ(sorted(run.read_lines(LINES)), sorted(expected));
    run.end_input();
    EXPECT_EQ(run.rest_of_output(), "");
}

TEST(McpStdio, BytesThatAreNotUtf8EndTheLoop) {
    const std::vector<std::string> invalid = {
        "\xff",
        "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"ping\",\"params\":\"\xc3\x28\"}",
        "\"\xc0\xaf\"",      // an overlong form
        "\"\xed\xa0\x80\"",  // a surrogate
        "\"\xe2\x82\"",      // a sequence cut short
    };
    for (const std::string& line : invalid) {
        TestHandler handler;
        StdioRun run(handler);
        ASSERT_TRUE(run.write(PING + "\n" + line + "\n" + PING + "\n"));
        // The input stays open: the bytes alone end the loop.
        ASSERT_TRUE(run.returned(30s)) << line;
        EXPECT_EQ(run.read_line(), PONG) << line;
        EXPECT_EQ(run.rest_of_output(), "") << line;
        EXPECT_EQ(handler.calls(), 1u) << "nothing after the bad line is read: " << line;
    }
}

TEST(McpStdio, TheEndOfInputEndsTheLoop) {
    TestHandler handler;
    StdioRun run(handler);
    ASSERT_TRUE(run.write(PING + "\n"));
    EXPECT_EQ(run.read_line(), PONG);
    EXPECT_FALSE(run.returned(0s)) << "the loop waits for more input";
    run.end_input();
    EXPECT_TRUE(run.returned(30s));
    EXPECT_EQ(run.rest_of_output(), "");
}

}  // namespace
}  // namespace penrook
