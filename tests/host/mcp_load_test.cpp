// The HTTP endpoint under many clients at once, and under clients that
// connect and then say nothing or stop halfway: every request is answered,
// none waits for another, and the server's threads all end afterwards. A
// test of behaviour under load, not a measurement.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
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

// The id is fixed at 1 so that one constant, PONG, can be the full expected answer wherever a test
// sends this text.
const std::string PING = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
// The body is the dumped JSON text, so a changed key order or spacing would count as a different
// answer.
const HttpAnswer PONG = {200, "application/json", std::nullopt, result_for(1, json::object()).dump()};

// Counts the threads of the whole process, the test's own clients and the server's alike, by
// reading the Threads line that Linux keeps in /proc. A test therefore has to join or finish its
// own threads before it reads the figure as the server's.
int thread_count() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Threads:")) {
            // The label "Threads:" is 8 characters long and stoi skips the tab after it, so
            // "Threads:\t5" gives 5.
            return std::stoi(line.substr(8));
        }
    }
    // A count that could not be read is below every resting count, so threads_settle_at_most would
    // take it as settled. Tests that wait on that function first assert that their resting count
    // is above 0.
    return -1;
}

// Threads end a little after their last reply goes out; give them time.
bool threads_settle_at_most(int resting, std::chrono::seconds limit) {
    // The steady clock keeps the limit right even if the system time is changed while the test
    // waits.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (thread_count() > resting) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // Polling every 20 ms lets the wait end soon after the last thread does; the full limit is
        // spent only when threads remain.
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A server with its handler on a free port. The members are built in the order they are declared,
// and http takes both the handler and the port, so it has to stay last; it is then also destroyed
// first, while the handler still exists.
struct Endpoint {
    // Construction alone does not start the serving: each test calls set_enabled(true) and checks
    // the result before it connects.
    explicit Endpoint(mcp::HttpLimits limits = {})
        : port(testing::free_port()), http(port, handler.handler(), limits) {}

    TestHandler handler;
    std::uint16_t port;
    HttpSwitch http;
};

// 32 clients send 40 requests each, 1,280 in all, in a rotation of a ping, a lone notification and
// a batch. Each answer is compared in full, so a reply delivered to the wrong client would show by
// its id.
TEST(McpHttpLoad, ManyClientsAtOnceAreAllAnsweredAndLeaveNoThreadsBehind) {
    constexpr int CLIENTS = 32;
    constexpr int REQUESTS = 40;
    Endpoint endpoint;
    const std::uint16_t port = endpoint.port;
    ASSERT_TRUE(endpoint.http.set_enabled(true).has_value());
    ASSERT_EQ(testing::post(port, PING), PONG);
    // Taken after one answered ping, so that threads the server keeps for as long as it runs count
    // as resting and not as left behind.
    const int resting = thread_count();
    ASSERT_GT(resting, 0);

    std::atomic<int> failed{0};
    std::atomic<std::size_t> messages{0};
    // Guards first_failure while the clients run; the two counters are atomic and need no lock.
    std::mutex first_failure_mutex;
    std::string first_failure;
    std::vector<std::thread> clients;
    for (int client = 0; client < CLIENTS; ++client) {
        // client is copied because the loop changes it while the threads run. The rest is captured
        // by reference, which holds because every thread is joined before these locals end.
        clients.emplace_back([&, client] {
            for (int i = 0; i < REQUESTS; ++i) {
                // Ids do not repeat across clients, since i stays below 1000: request 7 of client
                // 3 is 3007.
                const int id = client * 1000 + i;
                std::string body;
                HttpAnswer expected;
                switch (i % 3) {
                    case 0:
                        body = json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "ping"}}.dump();
                        expected = {200, "application/json", std::nullopt, result_for(id, json::object()).dump()};
                        break;
                    case 1:
                        // Without an id there is nothing to answer, so the server accepts it with
                        // 202, no content type and an empty body.
                        body = R"({"jsonrpc":"2.0","method":"notifications/progress"})";
                        expected = {202, std::nullopt, std::nullopt, ""};
                        break;
                    default:
                        // Two messages in one request but a single answer in the array, because
                        // the second has no id. The echo call returns its params, here the array
                        // holding i.
                        body = json::array({{{"jsonrpc", "2.0"}, {"id", id}, {"method", "echo"}, {"params", {i}}},
                                            {{"jsonrpc", "2.0"}, {"method", "notifications/progress"}}})
                                   .dump();
                        expected = {200, "application/json", std::nullopt, json::array({result_for(id, {i})}).dump()};
                        break;
                }
                // A batch counts as two messages. One client sends 14 pings, 13 notifications and
                // 13 batches, which makes 14 + 13 + 26 = 53 messages, or 1,696 for all 32.
                messages += i % 3 == 2 ? 2 : 1;
                HttpAnswer answer = testing::post(port, body);
                if (answer != expected) {
                    ++failed;
                    std::lock_guard lock(first_failure_mutex);
                    // Only the first mismatch is kept as text, with the empty string meaning none
                    // so far; the rest show in the count.
                    if (first_failure.empty()) {
                        std::ostringstream text;
                        text << "request " << id << ": " << answer;
                        first_failure = text.str();
                    }
                }
            }
        });
    }
    for (std::thread& client : clients) {
        client.join();
    }
    EXPECT_EQ(failed.load(), 0) << first_failure;
    // The extra 1 is the ping sent before the clients started.
    EXPECT_EQ(endpoint.handler.calls(), 1 + messages.load()) << "every message reached the handler once";
    EXPECT_TRUE(threads_settle_at_most(resting, 60s)) << thread_count() << " threads, " << resting << " at rest";
}

// Four kinds of client, 12 of each: one that connects and closes, one that sends nothing, one that
// stops within its headers and one that stops within its body. The last three stay open on the
// client's side for the whole test.
TEST(McpHttpLoad, SilentAndStalledClientsNeitherBlockOthersNorKeepTheirThreads) {
    constexpr int EACH = 12;
    // A short deadline, so that the stalled connections run out during the test.
    mcp::HttpLimits limits;
    limits.request_deadline = 1s;
    Endpoint endpoint(limits);
    const std::uint16_t port = endpoint.port;
    ASSERT_TRUE(endpoint.http.set_enabled(true).has_value());
    ASSERT_EQ(testing::post(port, PING), PONG);
    const int resting = thread_count();
    ASSERT_GT(resting, 0);

    // Ends its own line but not the header block, so a request built from it stays incomplete
    // until an empty line follows.
    const std::string host = "Host: " + testing::host_header(port) + "\r\n";
    // The vectors keep the connections alive beyond the loop; the threads must end because the
    // server gave up, not because a client left.
    std::vector<std::unique_ptr<RawConnection>> silent;
    std::vector<std::unique_ptr<RawConnection>> half_head;
    std::vector<std::unique_ptr<RawConnection>> half_body;
    for (int i = 0; i < EACH; ++i) {
        RawConnection(port).close();  // opened and closed without a request
        auto& quiet = silent.emplace_back(std::make_unique<RawConnection>(port));
        ASSERT_TRUE(quiet->connected());
        auto& head = half_head.emplace_back(std::make_unique<RawConnection>(port));
        ASSERT_TRUE(head->connected());
        ASSERT_TRUE(head->send_all("POST /mcp HTTP/1.1\r\n" + host));
        auto& body = half_body.emplace_back(std::make_unique<RawConnection>(port));
        ASSERT_TRUE(body->connected());
        // The headers are complete and promise 100 bytes, of which only 10 are sent, so the server
        // is left waiting for 90 more.
        ASSERT_TRUE(body->send_all("POST /mcp HTTP/1.1\r\n" + host + "Content-Length: 100\r\n\r\n{\"jsonrpc\""));
    }
    EXPECT_EQ(testing::post(port, PING), PONG) << "a ping answers while the others stall";

    // Their threads end once the server stops waiting, though the clients
    // still hold their ends open.
    EXPECT_TRUE(threads_settle_at_most(resting, 60s)) << thread_count() << " threads, " << resting << " at rest";
    for (auto& connection : silent) {
        EXPECT_EQ(connection->read_to_end(), "") << "the server closes a connection that never sent a request";
    }
    for (auto& connection : half_head) {
        EXPECT_TRUE(connection->read_to_end().has_value()) << "the server closes a connection stalled in its headers";
    }
    // Once its headers have arrived, a request does get an answer: the one for a body that could
    // not be read in full.
    const HttpAnswer unreadable = {413, "text/plain; charset=UTF-8", std::nullopt, "Request too large"};
    for (auto& connection : half_body) {
        auto text = connection->read_to_end();
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(testing::parse_answer(*text), unreadable) << "a body that stops coming cannot be read";
    }
    // Just the two pings so far. None of the 24 partly sent requests was handed to the handler.
    EXPECT_EQ(endpoint.handler.calls(), 2u);
    EXPECT_EQ(testing::post(port, PING), PONG);
}

TEST(McpHttpLoad, AHeaderFloodIsRefusedOnceItPassesTheHeadLimit) {
    Endpoint endpoint;
    const std::uint16_t port = endpoint.port;
    ASSERT_TRUE(endpoint.http.set_enabled(true).has_value());
    // 60,000 header lines (about 1.3 MB), sent while the server answers:
    // it answers once the head passes its limit, without reading the rest.
    RawConnection flood(port);
    ASSERT_TRUE(flood.connected());
    ASSERT_TRUE(flood.send_all("POST /mcp HTTP/1.1\r\n"));
    // The sends usually stop early, when the server has closed its end, so a failed send is an
    // expected way out and not a test failure.
    for (int line = 0; line < 60'000; ++line) {
        if (!flood.send_all("X-Flood-" + std::to_string(line) + ": value\r\n")) {
            break;  // the server answered and closed
        }
    }
    auto text = flood.read_to_end();
    ASSERT_TRUE(text.has_value());
    const HttpAnswer refused = {431, "text/plain; charset=UTF-8", std::nullopt, "Request header fields too large"};
    EXPECT_EQ(testing::parse_answer(*text), refused);
    EXPECT_EQ(testing::post(port, PING), PONG);
    // The call counted is the ping after the flood; the flood itself was refused before the
    // handler saw it.
    EXPECT_EQ(endpoint.handler.calls(), 1u);
}

TEST(McpHttpLoad, ASlowSenderIsCutOffAtTheDeadlineThoughEveryByteComesInTime) {
    mcp::HttpLimits limits;
    limits.request_deadline = 1s;
    Endpoint endpoint(limits);
    const std::uint16_t port = endpoint.port;
    ASSERT_TRUE(endpoint.http.set_enabled(true).has_value());
    // One byte every 100 ms: each read is quick, the whole request is not.
    const std::string request = "POST /mcp HTTP/1.1\r\nHost: " + testing::host_header(port) + "\r\n" +
                                "X-Slow: " + std::string(100, 'x') + "\r\n\r\n";
    RawConnection slow(port);
    ASSERT_TRUE(slow.connected());
    std::size_t sent = 0;
    // A send can still succeed just after the server has closed, so the test asks only that the
    // loop ended before the last byte, not at which one.
    while (sent < request.size() && slow.send_all(request.substr(sent, 1))) {
        ++sent;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_LT(sent, request.size()) << "the connection was still open after the whole slow request";
    EXPECT_EQ(slow.read_to_end(), "") << "dropped without an answer: its head never arrived";
    EXPECT_EQ(endpoint.handler.calls(), 0u);
}

// With room for 8 connections, 300 clients each send half a request. Each newcomer past the eighth
// has to push out the one that has waited longest.
TEST(McpHttpLoad, NewConnectionsReplaceTheOldestHalfSentOnesAndCostNoThreads) {
    mcp::HttpLimits limits;
    limits.max_connections = 8;
    limits.request_deadline = 600s;  // only making room ends them
    Endpoint endpoint(limits);
    const std::uint16_t port = endpoint.port;
    ASSERT_TRUE(endpoint.http.set_enabled(true).has_value());
    ASSERT_EQ(testing::post(port, PING), PONG);
    const int resting = thread_count();

    constexpr int HALF_SENT = 300;
    std::vector<std::unique_ptr<RawConnection>> half_sent;
    for (int i = 0; i < HALF_SENT; ++i) {
        auto& connection = half_sent.emplace_back(std::make_unique<RawConnection>(port, 20s));
        ASSERT_TRUE(connection->connected());
        ASSERT_TRUE(connection->send_all("POST /mcp HTTP/1.1\r\nHost: " + testing::host_header(port) + "\r\n"));
    }
    // Checked at once, without time to settle, because these requests should not have taken up a
    // thread in the first place.
    EXPECT_LE(thread_count(), resting) << "a half-sent request holds no thread";
    EXPECT_EQ(testing::post(port, PING), PONG) << "a new client gets through";
    // The oldest made room; the newest are still open, waiting for more.
    for (int i = 0; i < HALF_SENT - static_cast<int>(limits.max_connections); ++i) {
        EXPECT_EQ(half_sent[i]->read_to_end(), "") << "connection " << i;
    }
    auto& newest = half_sent.back();
    // Supplies what was missing: the length, the empty line that ends the headers and the body
    // itself.
    ASSERT_TRUE(newest->send_all("Content-Length: " + std::to_string(PING.size()) + "\r\n\r\n" + PING));
    auto text = newest->read_to_end();
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(testing::parse_answer(*text), PONG) << "the newest half-sent request could still finish";
}

// The opposite of the case above: a connection whose call is already running is not given up for a
// newcomer, which is turned away instead.
TEST(McpHttpLoad, WhenEveryConnectionHoldsACallANewOneIsToldAtOnce) {
    mcp::HttpLimits limits;
    limits.max_connections = 4;
    Endpoint endpoint(limits);
    const std::uint16_t port = endpoint.port;
    ASSERT_TRUE(endpoint.http.set_enabled(true).has_value());
    const std::string slow_call = R"({"jsonrpc":"2.0","id":"slow","method":"slow"})";
    std::vector<std::future<HttpAnswer>> slow;
    for (std::size_t i = 0; i < limits.max_connections; ++i) {
        // The async policy starts each post on its own thread. A deferred one would not run until
        // its result was asked for, and the wait for four waiting calls below would not be met.
        slow.push_back(std::async(std::launch::async, [port, slow_call] { return testing::post(port, slow_call); }));
    }
    // All four calls must be inside the handler before the ping goes out; otherwise the ping could
    // take a free place and be answered.
    ASSERT_TRUE(endpoint.handler.wait_for_waiting(limits.max_connections));
    const HttpAnswer busy = {503, "text/plain; charset=UTF-8", std::nullopt, "Penrook is busy; try again"};
    EXPECT_EQ(testing::post(port, PING), busy) << "no call is dropped for a new one";
    // The slow calls return only after this, so it has to come before their results are collected.
    endpoint.handler.open_gate();
    for (auto& call : slow) {
        // Waiting with a limit first turns a call that hangs into a failure, where get() alone
        // would block the test.
        ASSERT_EQ(call.wait_for(60s), std::future_status::ready);
        EXPECT_EQ(call.get(),
                  (HttpAnswer{200, "application/json", std::nullopt, result_for("slow", {{"released", true}}).dump()}));
    }
    EXPECT_EQ(testing::post(port, PING), PONG);
}

}  // namespace
}  // namespace penrook
