// The HTTP endpoint under many clients at once, and under clients that
// connect and then say nothing or stop halfway: every request is answered,
// none waits for another, and the server's threads all end afterwards. A
// test of behaviour under load, not a measurement.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mcp/http_switch.hpp"
#include "mcp_test_handler.hpp"
#include "raw_http.hpp"

namespace penrook {
namespace {

using namespace std::chrono_literals;
using testing::HttpAnswer;
using testing::json;
using testing::RawConnection;
using testing::result_for;
using testing::TestHandler;

const std::string PING = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
const HttpAnswer PONG = {200, "application/json", std::nullopt, result_for(1, json::object()).dump()};

// Linux reports the count in a line such as "Threads:\t5". Cutting the eight characters of the
// label leaves the tab, which std::stoi skips. Without such a line the result is -1, so callers
// assert a positive resting count before they compare against it.
int thread_count() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Threads:")) {
            return std::stoi(line.substr(8));
        }
    }
    return -1;
}

// Threads end a little after their last reply goes out; give them time.
bool threads_settle_at_most(int resting, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The count is read before the clock, so a process already at rest returns true at once, and
    // one that stays above the count is polled every 20 ms until the limit has passed.
    while (thread_count() > resting) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

struct Endpoint {
    explicit Endpoint(std::chrono::seconds io_timeout)
        : port(testing::free_port()), http(port, handler.handler(), io_timeout) {}

    // Members are built in this order: http needs both the handler and the port chosen before it.
    // Destruction runs backwards, so the server goes while the handler it calls still exists.
    TestHandler handler;
    std::uint16_t port;
    HttpSwitch http;
};

TEST(McpHttpLoad, ManyClientsAtOnceAreAllAnsweredAndLeaveNoThreadsBehind) {
    constexpr int CLIENTS = 32;
    constexpr int REQUESTS = 40;
    Endpoint endpoint(HttpSwitch::IO_TIMEOUT);
    const std::uint16_t port = endpoint.port;
    ASSERT_TRUE(endpoint.http.set_enabled(true).has_value());
    ASSERT_EQ(testing::post(port, PING), PONG);
    // The baseline is taken after the server is on and has answered once, so that threads it keeps
    // while idle count as resting and not as left behind.
    const int resting = thread_count();
    ASSERT_GT(resting, 0);

    std::atomic<int> failed{0};
    std::atomic<std::size_t> messages{0};
    std::mutex first_failure_mutex;
    std::string first_failure;
    std::vector<std::thread> clients;
    for (int client = 0; client < CLIENTS; ++client) {
        clients.emplace_back([&, client] {
            for (int i = 0; i < REQUESTS; ++i) {
                // Ids stay unique across clients as long as REQUESTS is at most 1000: client 31 on
                // its last request uses 31039. A reply delivered to the wrong client therefore
                // shows up as a mismatch.
                const int id = client * 1000 + i;
                std::string body;
                HttpAnswer expected;
                // Forty requests split into 14 pings, 13 lone notifications and 13 batches, so
                // each client mixes replies with a body, replies without one and arrays.
                switch (i % 3) {
                    case 0:
                        body = json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "ping"}}.dump();
                        expected = {200, "application/json", std::nullopt, result_for(id, json::object()).dump()};
                        break;
                    case 1:
                        body = R"({"jsonrpc":"2.0","method":"notifications/progress"})";
                        expected = {202, std::nullopt, std::nullopt, ""};
                        break;
                    default:
                        // The batch holds an echo request and a notification. Just the request has
                        // an id, so the expected array has one element, while the handler sees two
                        // messages.
                        body = json::array({{{"jsonrpc", "2.0"}, {"id", id}, {"method", "echo"}, {"params", {i}}},
                                            {{"jsonrpc", "2.0"}, {"method", "notifications/progress"}}})
                                   .dump();
                        expected = {200, "application/json", std::nullopt, json::array({result_for(id, {i})}).dump()};
                        break;
                }
                // A client sends 14 + 13 + 2 * 13 = 53 messages, and 32 clients send 1696. The
                // count goes up before the post, so it covers requests that fail too.
                messages += i % 3 == 2 ? 2 : 1;
                HttpAnswer answer = testing::post(port, body);
                if (answer != expected) {
                    ++failed;
                    // The counter is atomic, but the text is a plain string shared by the clients,
                    // so the check for empty and the assignment happen under one lock.
                    std::lock_guard lock(first_failure_mutex);
                    if (first_failure.empty()) {
                        std::ostringstream text;
                        text << "request " << id << ": " << answer;
                        first_failure = text.str();
                    }
                }
            }
        });
    }
    // The lambdas hold references to this function's locals, and first_failure is read below
    // without its lock, so the clients must have ended first.
    for (std::thread& client : clients) {
        client.join();
    }
    EXPECT_EQ(failed.load(), 0) << first_failure;
    // The extra one is the ping sent before the clients started, which makes 1697 in all.
    EXPECT_EQ(endpoint.handler.calls(), 1 + messages.load()) << "every message reached the handler once";
    EXPECT_TRUE(threads_settle_at_most(resting, 60s)) << thread_count() << " threads, " << resting << " at rest";
}

TEST(McpHttpLoad, SilentAndStalledClientsNeitherBlockOthersNorKeepTheirThreads) {
    constexpr int EACH = 12;
    // A short wait, so that the stalled connections run out during the test.
    Endpoint endpoint(1s);
    const std::uint16_t port = endpoint.port;
    ASSERT_TRUE(endpoint.http.set_enabled(true).has_value());
    ASSERT_EQ(testing::post(port, PING), PONG);
    const int resting = thread_count();
    ASSERT_GT(resting, 0);

    const std::string host = "Host: " + testing::host_header(port) + "\r\n";
    std::vector<std::unique_ptr<RawConnection>> silent;
    std::vector<std::unique_ptr<RawConnection>> half_head;
    std::vector<std::unique_ptr<RawConnection>> half_body;
    for (int i = 0; i < EACH; ++i) {
        RawConnection(port).close();  // opened and closed without a request
        auto& quiet = silent.emplace_back(std::make_unique<RawConnection>(port));
        ASSERT_TRUE(quiet->connected());
        auto& head = half_head.emplace_back(std::make_unique<RawConnection>(port));
        ASSERT_TRUE(head->connected());
        // No blank line follows the Host header, so the server is left waiting for the rest of the
        // head.
        ASSERT_TRUE(head->send_all("POST /mcp HTTP/1.1\r\n" + host));
        auto& body = half_body.emplace_back(std::make_unique<RawConnection>(port));
        ASSERT_TRUE(body->connected());
        // The head is complete and promises 100 bytes, but ten arrive, so the wait happens in the
        // body.
        ASSERT_TRUE(body->send_all("POST /mcp HTTP/1.1\r\n" + host + "Content-Length: 100\r\n\r\n{\"jsonrpc\""));
    }
    EXPECT_EQ(testing::post(port, PING), PONG) << "a ping answers while the others stall";

    // Their threads end once the server stops waiting, though the clients
    // still hold their ends open.
    EXPECT_TRUE(threads_settle_at_most(resting, 60s)) << thread_count() << " threads, " << resting << " at rest";
    for (auto& connection : silent) {
        // An empty string means the connection ended without a byte; comparing with "" also
        // rejects a read that gave no value.
        EXPECT_EQ(connection->read_to_end(), "") << "the server closes a connection that never sent a request";
    }
    for (auto& connection : half_head) {
        EXPECT_TRUE(connection->read_to_end().has_value()) << "the server closes a connection stalled in its headers";
    }
    const HttpAnswer unreadable = {413, "text/plain; charset=UTF-8", std::nullopt, "Request too large"};
    for (auto& connection : half_body) {
        auto text = connection->read_to_end();
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(testing::parse_answer(*text), unreadable) << "a body that stops coming cannot be read";
    }
    // The two calls are the pings before and during the stall. No stalled request may be handed on
    // in part.
    EXPECT_EQ(endpoint.handler.calls(), 2u);
    EXPECT_EQ(testing::post(port, PING), PONG);
}

}  // namespace
}  // namespace penrook
