// The local HTTP endpoint over real sockets on 127.0.0.1: the real switch
// and server, with a stand-in message handler (the real one has its own
// tests). Requests are written byte for byte.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mcp/http_switch.hpp"
#include "mcp/messages.hpp"
#include "mcp_test_handler.hpp"
#include "raw_http.hpp"

namespace penrook {
namespace {

using namespace std::chrono_literals;
using testing::HeaderList;
using testing::HttpAnswer;
using testing::json;
using testing::RawConnection;
using testing::request_text;
using testing::result_for;
using testing::round_trip;
using testing::TestHandler;

const std::string PING = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
// The test handler holds this call until open_gate(), and wait_for_waiting() tells when such calls
// have arrived. Tests use it to keep a request in flight for as long as they need.
const std::string SLOW = R"({"jsonrpc":"2.0","id":"slow","method":"slow"})";

// The third field is empty here; among these answers only the 405 fills it, with the one method
// that is served.
HttpAnswer text_answer(int status, std::string body) {
    return {status, "text/plain; charset=UTF-8", std::nullopt, std::move(body)};
}
// The expected body is text, not a JSON value, so a comparison also covers spacing and the order
// of members.
HttpAnswer json_answer(const json& value) {
    return {200, "application/json", std::nullopt, value.dump()};
}
const HttpAnswer FORBIDDEN_HOST = text_answer(403, "Forbidden host");
const HttpAnswer FORBIDDEN_ORIGIN = text_answer(403, "Forbidden origin");
const HttpAnswer NOT_FOUND = text_answer(404, "Penrook's MCP endpoint is /mcp");
const HttpAnswer METHOD_NOT_ALLOWED = {405, "text/plain; charset=UTF-8", "POST", "POST JSON-RPC messages to /mcp"};
const HttpAnswer TOO_LARGE = text_answer(413, "Request too large");
const HttpAnswer BAD_REQUEST = text_answer(400, "Bad request");
const HttpAnswer HEAD_TOO_LARGE = text_answer(431, "Request header fields too large");
const HttpAnswer BUSY = text_answer(503, "Penrook is busy; try again");
// What a body with nothing but notifications gets: no content type and no text.
const HttpAnswer NO_RESPONSE = {202, std::nullopt, std::nullopt, ""};
// Carries id 1 because PING does; a ping with another id needs its own expected answer.
const HttpAnswer PONG = json_answer(result_for(1, json::object()));

// The answer the transport owes a body the JSON reader refuses.
HttpAnswer parse_error_answer(std::string_view body) {
    // Runs the same parser as the endpoint to get the error text, so the expected answer follows
    // the parser's wording instead of repeating it here.
    auto parsed = mcp::parse_message(body);
    EXPECT_FALSE(parsed.has_value()) << body;
    // A failed EXPECT does not leave the function, so error() is asked for only when there is one.
    return json_answer(mcp::parse_error(parsed ? "" : parsed.error()));
}

// "{port}" and "{other}" (another port) in header values, filled in per run.
std::string fill(std::string text, std::uint16_t port) {
    for (auto [key, value] : {std::pair{"{port}", port}, std::pair{"{other}", static_cast<std::uint16_t>(port + 1)}}) {
        // The search starts from the front after each replacement. It ends because the digits put
        // in never contain a placeholder.
        for (std::size_t at; (at = text.find(key)) != std::string::npos;) {
            text.replace(at, std::string_view(key).size(), std::to_string(value));
        }
    }
    return text;
}

// A JSON-RPC ping whose text is exactly `size` bytes long.
std::string ping_of_size(std::size_t size) {
    // Head and tail take 57 and 3 bytes, so a size of 16,777,216 gets 16,777,156 bytes of padding.
    // `size` must be at least 60: the subtraction is unsigned and would wrap around below that.
    const std::string head = R"({"jsonrpc":"2.0","id":7,"method":"ping","params":{"pad":")";
    const std::string tail = R"("}})";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

// Sizes are written in hex: a full chunk of 1 << 20 bytes is announced as 100000. An empty body
// gives just the closing chunk of size 0.
std::string chunked(std::string_view body, std::size_t chunk_size) {
    std::string text;
    for (std::size_t at = 0; at < body.size(); at += chunk_size) {
        std::string_view chunk = body.substr(at, chunk_size);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
        text += size;
        text += chunk;
        text += "\r\n";
    }
    return text + "0\r\n\r\n";
}

// Gives each test its own handler and a running switch on a free port, so the handler's call count
// starts anew and a test can check it as a total.
class McpHttp : public ::testing::Test {
protected:
    void SetUp() override { start({}); }

    // Apart from SetUp so that a derived fixture can start with other limits. A failed ASSERT
    // leaves only this function, but gtest then skips the test body because SetUp had a fatal
    // failure.
    void start(mcp::HttpLimits limits) {
        port = testing::free_port();
        ASSERT_NE(port, 0);
        http = std::make_unique<HttpSwitch>(port, handler.handler(), limits);
        // Comes before switching on: the handler's "switch_off" method needs the switch, and
        // requests can arrive as soon as the endpoint listens.
        handler.set_switch(http.get());
        auto started = http->set_enabled(true);
        ASSERT_TRUE(started.has_value()) << started.error();
    }

    void TearDown() override {
        // The gate has to open first. Destroying the switch waits for handler calls in flight, so
        // a slow call left behind by a failed test would otherwise hold up reset() for good.
        handler.open_gate();
        http.reset();
    }

    std::string ok_host() const { return testing::host_header(port); }
    std::future<HttpAnswer> post_in_background(std::string body) {
        // std::launch::async starts the request at once; a deferred one would not be sent until
        // get(), while the tests wait for it to reach the handler before that. Port and body are
        // copied, so the thread does not touch the fixture.
        return std::async(std::launch::async,
                          [port = port, body = std::move(body)] { return testing::post(port, body); });
    }

    // Declared before `http` and so destroyed after it: the switch calls into this handler until
    // it is gone.
    TestHandler handler;
    std::uint16_t port = 0;
    std::unique_ptr<HttpSwitch> http;
};

struct HeadCase {
    const char* name;
    std::string method;
    std::string target;
    HeaderList headers;  // values may hold {port} and {other}
    HttpAnswer expected;
};

TEST_F(McpHttp, AnswersByHostOriginPathAndMethodInThatOrder) {
    const HeaderList host = {{"Host", "127.0.0.1:{port}"}};
    // Works on a copy, so `host` stays as it is for the other cases. The Host line comes first and
    // is good, which leaves the added header as the only thing that can change the answer.
    auto with = [&](std::string name, std::string value) {
        HeaderList headers = host;
        headers.emplace_back(std::move(name), std::move(value));
        return headers;
    };
    // Several cases break two rules at once, and the expected answer shows which check comes
    // first. GET /api with a bad Host and a bad Origin gets the Host's 403; with a good Host, the
    // Origin's 403; with both good, the 404 and not the 405.
    const std::vector<HeadCase> cases = {
        {"GET is not served", "GET", "/mcp", host, METHOD_NOT_ALLOWED},
        {"PUT is not served", "PUT", "/mcp", host, METHOD_NOT_ALLOWED},
        {"DELETE is not served", "DELETE", "/mcp", host, METHOD_NOT_ALLOWED},
        {"OPTIONS is not served", "OPTIONS", "/mcp", host, METHOD_NOT_ALLOWED},
        {"GET at the root is not served", "GET", "/", host, METHOD_NOT_ALLOWED},
        {"a trailing slash is another path", "POST", "/mcp/", host, NOT_FOUND},
        {"another path", "POST", "/api", host, NOT_FOUND},
        {"the path as sent, not decoded", "POST", "/%6Dcp", host, NOT_FOUND},
        {"the path before the method", "GET", "/api", host, NOT_FOUND},
        {"the root is served", "POST", "/", host, PONG},
        {"a query is ignored", "POST", "/mcp?x=1", host, PONG},
        {"a query at the root is ignored", "POST", "/?mcp", host, PONG},
        {"localhost with the port", "POST", "/mcp", {{"Host", "localhost:{port}"}}, PONG},
        {"a Host without the port", "POST", "/mcp", {{"Host", "127.0.0.1"}}, FORBIDDEN_HOST},
        {"a Host in capitals", "POST", "/mcp", {{"Host", "LOCALHOST:{port}"}}, FORBIDDEN_HOST},
        {"an IPv6 loopback Host", "POST", "/mcp", {{"Host", "[::1]:{port}"}}, FORBIDDEN_HOST},
        {"a port with a leading zero", "POST", "/mcp", {{"Host", "127.0.0.1:0{port}"}}, FORBIDDEN_HOST},
        {"another port", "POST", "/mcp", {{"Host", "127.0.0.1:{other}"}}, FORBIDDEN_HOST},
        {"no Host", "POST", "/mcp", {}, FORBIDDEN_HOST},
        {"a header name in lower case", "POST", "/mcp", {{"host", "127.0.0.1:{port}"}}, PONG},
        {"the first Host counts (wrong)",
         "POST",
         "/mcp",
         {{"Host", "evil.example:{port}"}, {"Host", "127.0.0.1:{port}"}},
         FORBIDDEN_HOST},
        {"the first Host counts (right)",
         "POST",
         "/mcp",
         {{"Host", "127.0.0.1:{port}"}, {"HOST", "evil.example:{port}"}},
         PONG},
        {"the Host before everything", "GET", "/api", {{"Host", "evil.example"}, {"Origin", "null"}}, FORBIDDEN_HOST},
        {"a null Origin", "POST", "/mcp", with("Origin", "null"), FORBIDDEN_ORIGIN},
        {"an https Origin", "POST", "/mcp", with("Origin", "https://localhost:{port}"), FORBIDDEN_ORIGIN},
        {"an Origin of another port", "POST", "/mcp", with("Origin", "http://localhost:{other}"), FORBIDDEN_ORIGIN},
        {"an Origin with a path", "POST", "/mcp", with("Origin", "http://127.0.0.1:{port}/"), FORBIDDEN_ORIGIN},
        {"an Origin name in capitals", "POST", "/mcp", with("ORIGIN", "null"), FORBIDDEN_ORIGIN},
        {"the Origin before the path", "GET", "/api", with("Origin", "http://evil.example"), FORBIDDEN_ORIGIN},
        {"the loopback Origin", "POST", "/mcp", with("Origin", "http://127.0.0.1:{port}"), PONG},
        {"the localhost Origin", "POST", "/mcp", with("Origin", "http://localhost:{port}"), PONG},
        {"the first Origin counts", "POST", "/mcp",
         HeaderList{{"Host", "127.0.0.1:{port}"}, {"Origin", "http://localhost:{port}"}, {"Origin", "null"}}, PONG},
        // Values are compared as sent: nothing decoded, nothing empty dropped.
        {"a percent-encoded Host", "POST", "/mcp", {{"Host", "127.0.0.1%3A{port}"}}, FORBIDDEN_HOST},
        {"an empty first Host", "POST", "/mcp", {{"Host", ""}, {"Host", "127.0.0.1:{port}"}}, FORBIDDEN_HOST},
        {"an empty Origin", "POST", "/mcp", with("Origin", ""), FORBIDDEN_ORIGIN},
        {"an empty Origin before a good one", "POST", "/mcp",
         HeaderList{{"Host", "127.0.0.1:{port}"}, {"Origin", ""}, {"Origin", "http://localhost:{port}"}},
         FORBIDDEN_ORIGIN},
        {"a method in lower case", "post", "/mcp", host, METHOD_NOT_ALLOWED},
        {"a method the server knows of elsewhere", "PROPFIND", "/mcp", host, METHOD_NOT_ALLOWED},
        // Nothing is answered before the Host check, whatever else the head holds.
        {"a long target for a forbidden host",
         "POST",
         "/mcp?" + std::string(20'000, 'x'),
         {{"Host", "evil.example"}},
         FORBIDDEN_HOST},
        {"a long target is served", "POST", "/mcp?" + std::string(20'000, 'x'), host, PONG},
        {"a range for a forbidden host", "POST", "/mcp", {{"Host", "evil.example"}, {"Range", "zz"}}, FORBIDDEN_HOST},
        {"a range that is no range", "POST", "/mcp", with("Range", "zz"), PONG},
        {"a range does not cut the answer", "POST", "/mcp", with("Range", "bytes=0-9"), PONG},
    };
    // All cases run against one endpoint, so the handler's count adds up over the table: twelve
    // cases expect PONG.
    for (const HeadCase& test : cases) {
        HeaderList headers;
        for (const auto& [name, value] : test.headers) {
            headers.emplace_back(name, fill(value, port));
        }
        // PUT, DELETE and the rest send a ping along, so a handler call by mistake would have a
        // valid message to answer and would show in the count.
        const std::string body = test.method == "GET" || test.method == "OPTIONS" ? "" : PING;
        EXPECT_EQ(round_trip(port, request_text(test.method, test.target, headers, body)), test.expected) << test.name;
    }
    // Only the requests that passed every check reached the handler.
    EXPECT_EQ(handler.calls(), 12u);
}

TEST_F(McpHttp, ReadsTheHeadAsSentAndRefusesWhatCouldBeReadTwoWays) {
    // Requests written byte for byte; "{host}" is the good Host line and
    // "{ping}" a ping with its length.
    const std::string good_host = "Host: " + ok_host() + "\r\n";
    // Ends the head as well as carrying the body, so it has to come last in each request text.
    const std::string ping = "Content-Length: " + std::to_string(PING.size()) + "\r\n\r\n" + PING;
    // Makes `count` lines with different names. Host and Content-Length add two more, so
    // fields(98) gives a head of 100 fields, which is served, and fields(99) one of 101, which is
    // refused.
    auto fields = [](std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            text += "X-Field-" + std::to_string(i) + ": " + std::to_string(i) + "\r\n";
        }
        return text;
    };
    struct WireCase {
        const char* name;
        std::string text;
        HttpAnswer expected;
    };
    // Malformed lines get 400, too many or too large fields 431, and lengths that contradict each
    // other 413. Here the second length is the true one, 40 after a 3, and the request is refused
    // all the same rather than read by either.
    const std::vector<WireCase> cases = {
        {"a well-formed request", "POST /mcp HTTP/1.1\r\n" + good_host + ping, PONG},
        {"blanks around a value are not part of it", "POST /mcp HTTP/1.1\r\nHost: \t " + ok_host() + " \t\r\n" + ping,
         PONG},
        {"an empty line before the request", "\r\nPOST /mcp HTTP/1.1\r\n" + good_host + ping, PONG},
        {"HTTP/1.0", "POST /mcp HTTP/1.0\r\n" + good_host + ping, PONG},
        {"an Origin on a line ending in a bare LF",
         "POST /mcp HTTP/1.1\r\n" + good_host + "Origin: http://evil.example\n" + ping, BAD_REQUEST},
        {"every line ending in a bare LF",
         "POST /mcp HTTP/1.1\nHost: " + ok_host() + "\nContent-Length: " + std::to_string(PING.size()) + "\n\n" + PING,
         BAD_REQUEST},
        {"a bare CR inside a value", "POST /mcp HTTP/1.1\r\n" + good_host + "Origin: null\rX: y\r\n" + ping,
         BAD_REQUEST},
        {"a folded line", "POST /mcp HTTP/1.1\r\n" + good_host + "Origin: http://127.0.0.1\r\n :1\r\n" + ping,
         BAD_REQUEST},
        {"a blank before the colon", "POST /mcp HTTP/1.1\r\nHost : " + ok_host() + "\r\n" + ping, BAD_REQUEST},
        {"a line without a colon", "POST /mcp HTTP/1.1\r\n" + good_host + "Origin\r\n" + ping, BAD_REQUEST},
        {"a NUL in a value", "POST /mcp HTTP/1.1\r\n" + good_host + std::string("Origin: x\0y\r\n", 14) + ping,
         BAD_REQUEST},
        {"no version", "POST /mcp\r\n" + good_host + ping, BAD_REQUEST},
        {"another version", "POST /mcp HTTP/2.0\r\n" + good_host + ping, BAD_REQUEST},
        {"two blanks in the request line", "POST  /mcp HTTP/1.1\r\n" + good_host + ping, BAD_REQUEST},
        {"the most fields a head may have", "POST /mcp HTTP/1.1\r\n" + good_host + fields(98) + ping, PONG},
        {"a field more", "POST /mcp HTTP/1.1\r\n" + good_host + fields(99) + ping, HEAD_TOO_LARGE},
        {"a head over the size limit",
         "POST /mcp HTTP/1.1\r\n" + good_host + "X-Pad: " + std::string(40'000, 'x') + "\r\n" + ping, HEAD_TOO_LARGE},
        {"two different lengths", "POST /mcp HTTP/1.1\r\n" + good_host + "Content-Length: 3\r\n" + ping, TOO_LARGE},
    };
    for (const WireCase& test : cases) {
        EXPECT_EQ(round_trip(port, test.text), test.expected) << test.name;
    }
    // The five cases that expect PONG; no refused text got as far as the handler.
    EXPECT_EQ(handler.calls(), 5u);
}

TEST_F(McpHttp, AnswersBodiesByWhatTheHandlerReturns) {
    const std::string notification = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";
    // Sent with "b" before "a" but expected back with "a" first: the answer is the handler's JSON
    // written out anew, not a copy of the request's text.
    const std::string echo = R"({"jsonrpc":"2.0","id":2,"method":"echo","params":{"b":[1,"two"],"a":null}})";
    struct BodyCase {
        const char* name;
        std::string body;
        HttpAnswer expected;
    };
    // A batch gets one response for each request in it, in their order, and none for a
    // notification: three messages give an array of two. With notifications alone there is no
    // array at all, not even an empty one, but a 202.
    const std::vector<BodyCase> cases = {
        {"a request", PING, PONG},
        {"the handler's response, compact", echo, json_answer(result_for(2, {{"a", nullptr}, {"b", {1, "two"}}}))},
        {"a notification", notification, NO_RESPONSE},
        {"a batch", "[" + PING + "," + notification + "," + echo + "]",
         json_answer(json::array({result_for(1, json::object()), result_for(2, {{"a", nullptr}, {"b", {1, "two"}}})}))},
        {"a batch of notifications", "[" + notification + "," + notification + "]", NO_RESPONSE},
        {"text that is not JSON", "{\"jsonrpc\":", parse_error_answer("{\"jsonrpc\":")},
        {"two values back to back", PING + PING, parse_error_answer(PING + PING)},
    };
    for (const BodyCase& test : cases) {
        EXPECT_EQ(testing::post(port, test.body), test.expected) << test.name;
    }
}

TEST_F(McpHttp, NeverTakesTheRestOfARefusedRequestForAnotherRequest) {
    // Each refused request announces a body and sends it only after the
    // refusal: a whole second request. A connection still read after the
    // refusal would answer that one too.
    const std::string inner = request_text("POST", "/mcp", {{"Host", ok_host()}}, PING);
    // The announced body is exactly the inner request, so a server that read the body as announced
    // would use up all of it, and one that took it for a new request would find a complete one.
    const HeaderList body_length = {{"Content-Length", std::to_string(inner.size())}};
    struct RefusalCase {
        std::string method;
        std::string target;
        HeaderList headers;
        HttpAnswer expected;
    };
    const std::vector<RefusalCase> cases = {
        {"POST", "/mcp", {{"Host", "evil.example"}}, FORBIDDEN_HOST},
        {"POST", "/mcp", {{"Host", ok_host()}, {"Origin", "null"}}, FORBIDDEN_ORIGIN},
        {"POST", "/api", {{"Host", ok_host()}}, NOT_FOUND},
        {"PUT", "/mcp", {{"Host", ok_host()}}, METHOD_NOT_ALLOWED},
    };
    for (const RefusalCase& test : cases) {
        RawConnection connection(port);
        ASSERT_TRUE(connection.connected());
        HeaderList headers = test.headers;
        // Put after the case's own headers; request_text gets an empty body, so the head goes out
        // alone.
        headers.insert(headers.end(), body_length.begin(), body_length.end());
        ASSERT_TRUE(connection.send_all(request_text(test.method, test.target, headers, "")));
        // Reads just the one answer. The inner request must not be sent before this, or the
        // refusal would no longer be known to come from the head.
        auto refusal = connection.read_response();
        ASSERT_TRUE(refusal.has_value()) << test.target;
        EXPECT_EQ(testing::parse_answer(*refusal), test.expected);
        (void)connection.send_all(inner);  // may fail: the server has closed
        EXPECT_EQ(connection.read_to_end().value_or(""), "") << "no second answer after " << *refusal;
    }
    // Backs up the check on the wire: had the inner ping been taken as a request, the handler
    // would have counted it even if its answer got lost.
    EXPECT_EQ(handler.calls(), 0u);
}

TEST_F(McpHttp, AnEmptyBodyIsAParseError) {
    const HeaderList host = {{"Host", ok_host()}};
    // Two ways to send nothing: a length of 0, and no length. Both pass the head checks and fail
    // in the JSON parser, so the answer is a JSON-RPC error and not an HTTP refusal.
    HeaderList zero = host;
    zero.emplace_back("Content-Length", "0");
    EXPECT_EQ(round_trip(port, request_text("POST", "/mcp", zero, "")), parse_error_answer("")) << "Content-Length 0";
    EXPECT_EQ(round_trip(port, request_text("POST", "/mcp", host, "")), parse_error_answer("")) << "no length at all";
    EXPECT_EQ(handler.calls(), 0u);
}

TEST_F(McpHttp, ReadsABodyOfTheLimitAndRefusesOneByteMore) {
    const std::string largest = ping_of_size(mcp::MAX_REQUEST_BYTES);
    // Pins the limit to its number. Other tests here write 16777217 by hand as one byte over, so a
    // changed limit should fail here first.
    ASSERT_EQ(largest.size(), 16'777'216u);
    EXPECT_EQ(testing::post(port, largest), json_answer(result_for(7, json::object()))) << "exactly the limit";
    // A blank after the value is still valid JSON, so the size is the only reason left to refuse.
    EXPECT_EQ(testing::post(port, largest + " "), TOO_LARGE) << "one byte more";
    EXPECT_EQ(handler.calls(), 1u);
}

TEST_F(McpHttp, CountsChunkedBodiesAgainstTheLimit) {
    const HeaderList headers = {{"Host", ok_host()}, {"Transfer-Encoding", "chunked"}};
    // With an empty body request_text yields just the head, and the chunks follow it. Chunks of 1
    // << 20 bytes make the largest ping sixteen chunks; one byte more adds a seventeenth chunk of
    // size 1.
    auto send_chunked = [&](std::string_view body) {
        return round_trip(port, request_text("POST", "/mcp", headers, "") + chunked(body, 1 << 20));
    };
    EXPECT_EQ(send_chunked(PING), PONG) << "a small chunked body";
    const std::string largest = ping_of_size(mcp::MAX_REQUEST_BYTES);
    EXPECT_EQ(send_chunked(largest), json_answer(result_for(7, json::object()))) << "chunks adding up to the limit";
    // No length is announced, so the excess shows only while the chunks are read: the first
    // sixteen fill the limit exactly and the last byte passes it.
    EXPECT_EQ(send_chunked(largest + " "), TOO_LARGE) << "chunks adding up to one byte more";
    EXPECT_EQ(handler.calls(), 2u);
}

// These clients send headers only and keep the connection open: an answer
// proves the server refused without waiting for a body. The server's own
// read limit is far longer than the client's, so that waiting would show as
// the client giving up.
class McpHttpRefusals : public McpHttp {
protected:
    // Does not call the base SetUp, which would start an endpoint with the default limits first.
    void SetUp() override {
        mcp::HttpLimits patient;
        // Thirty times the 20 s that the clients below wait, so a server waiting for the body
        // cannot end the request in time to look like a prompt refusal.
        patient.request_deadline = std::chrono::seconds(600);
        start(patient);
    }
};

TEST_F(McpHttpRefusals, RefusesFromTheHeadersWithoutWaitingForTheBody) {
    struct RefusalCase {
        const char* name;
        HeaderList headers;
        HttpAnswer expected;
    };
    // Lengths that are too large, too long for a 64-bit number or not a number share one answer,
    // 413. A forbidden Host or Origin still gets its 403 although a body is announced.
    const std::vector<RefusalCase> cases = {
        {"a declared body far over the limit", {{"Content-Length", "1099511627776"}}, TOO_LARGE},
        {"a declared body one byte over the limit", {{"Content-Length", "16777217"}}, TOO_LARGE},
        {"a length too long for any number", {{"Content-Length", "99999999999999999999999999"}}, TOO_LARGE},
        {"a length that is no number", {{"Content-Length", "12ab"}}, TOO_LARGE},
        {"a body for a forbidden host", {{"Host", "evil.example"}, {"Content-Length", "1000000"}}, FORBIDDEN_HOST},
        {"a body for a forbidden origin", {{"Origin", "null"}, {"Content-Length", "1000000"}}, FORBIDDEN_ORIGIN},
        {"a chunked body for a forbidden host",
         {{"Host", "evil.example"}, {"Transfer-Encoding", "chunked"}},
         FORBIDDEN_HOST},
    };
    for (const RefusalCase& test : cases) {
        HeaderList headers = test.headers;
        // Cases without a Host of their own get the good one in front, so the header under test
        // decides. front() needs a non-empty list, which each case has.
        if (headers.front().first != "Host") {
            headers.insert(headers.begin(), {"Host", ok_host()});
        }
        RawConnection connection(port, 20s);
        ASSERT_TRUE(connection.connected());
        ASSERT_TRUE(connection.send_all(request_text("POST", "/mcp", headers, "")));
        auto text = connection.read_to_end();
        // read_to_end() gives text only once the server has answered and closed. An empty result
        // means the client's 20 s ran out or the connection failed.
        ASSERT_TRUE(text.has_value()) << test.name << ": no answer while the body was held back";
        EXPECT_EQ(testing::parse_answer(*text), test.expected) << test.name;
    }
    EXPECT_EQ(handler.calls(), 0u);
}

TEST_F(McpHttpRefusals, ContinuesOnlyRequestsThatPassTheChecks) {
    RawConnection connection(port, 20s);
    ASSERT_TRUE(connection.connected());
    HeaderList headers = {
        {"Host", ok_host()}, {"Expect", "100-continue"}, {"Content-Length", std::to_string(PING.size())}};
    ASSERT_TRUE(connection.send_all(request_text("POST", "/mcp", headers, "")));
    // The body is held back until the interim answer has come, as a client that sends Expect would
    // do. The final answer is then read from the same connection.
    EXPECT_EQ(connection.read_head(), "HTTP/1.1 100 Continue\r\n\r\n");
    ASSERT_TRUE(connection.send_all(PING));
    auto text = connection.read_to_end();
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(testing::parse_answer(*text), PONG);

    struct RefusalCase {
        const char* name;
        std::string method;
        std::string target;
        HeaderList headers;
        HttpAnswer expected;
    };
    const std::vector<RefusalCase> cases = {
        {"a forbidden host", "POST", "/mcp", {{"Host", "localhost"}}, FORBIDDEN_HOST},
        {"a forbidden origin", "POST", "/mcp", {{"Host", ok_host()}, {"Origin", "null"}}, FORBIDDEN_ORIGIN},
        {"another path", "POST", "/api", {{"Host", ok_host()}}, NOT_FOUND},
        {"another method", "PUT", "/mcp", {{"Host", ok_host()}}, METHOD_NOT_ALLOWED},
    };
    for (const RefusalCase& test : cases) {
        RawConnection refused(port, 20s);
        ASSERT_TRUE(refused.connected());
        // Each case has one fault in its head and is otherwise a request that would be continued,
        // since Expect and a fitting length are added to all of them.
        HeaderList with_expect = test.headers;
        with_expect.emplace_back("Expect", "100-continue");
        with_expect.emplace_back("Content-Length", std::to_string(PING.size()));
        ASSERT_TRUE(refused.send_all(request_text(test.method, test.target, with_expect, "")));
        auto answer = refused.read_to_end();
        ASSERT_TRUE(answer.has_value()) << test.name;
        // The whole text is the one final answer: no interim 100 before it.
        EXPECT_EQ(testing::parse_answer(*answer), test.expected) << test.name << ": " << *answer;
    }
    // The Host and path are good here; the announced length alone has to stop the 100 Continue, as
    // the client would otherwise go on to send a body that is refused.
    RawConnection too_large(port, 20s);
    ASSERT_TRUE(too_large.connected());
    ASSERT_TRUE(too_large.send_all(request_text(
        "POST", "/mcp", {{"Host", ok_host()}, {"Expect", "100-continue"}, {"Content-Length", "16777217"}}, "")));
    auto answer = too_large.read_to_end();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(testing::parse_answer(*answer), TOO_LARGE) << *answer;
    // The one call is the request that was continued at the start.
    EXPECT_EQ(handler.calls(), 1u);
}

TEST_F(McpHttp, ASlowCallDoesNotDelayOthers) {
    // More slow calls than a fixed pool of workers would hold.
    constexpr std::size_t SLOW_CALLS = 24;
    std::vector<std::future<HttpAnswer>> slow;
    for (std::size_t i = 0; i < SLOW_CALLS; ++i) {
        // The futures are kept in the vector because the destructor of a std::async future waits
        // for its task; dropping one here would block on a call that the gate still holds.
        slow.push_back(post_in_background(SLOW));
    }
    // Has to come before the ping. Until all 24 calls are inside the handler, a quick pong would
    // prove nothing about them.
    ASSERT_TRUE(handler.wait_for_waiting(SLOW_CALLS)) << "every slow call reaches the handler at once";
    EXPECT_EQ(testing::post(port, PING), PONG) << "a ping answers while they all wait";
    for (auto& call : slow) {
        // A wait of 0 s only asks for the state. Since the gate is still shut, a call that is
        // ready here would have been answered without its handler finishing.
        EXPECT_EQ(call.wait_for(0s), std::future_status::timeout) << "the slow calls are still waiting";
    }
    handler.open_gate();
    for (auto& call : slow) {
        // Checked before get(), which has no time limit of its own and would hang the test if the
        // answer never came.
        ASSERT_EQ(call.wait_for(60s), std::future_status::ready);
        EXPECT_EQ(call.get(), json_answer(result_for("slow", {{"released", true}})));
    }
}

TEST_F(McpHttp, SwitchingOffLetsCallsInFlightAnswer) {
    auto slow = post_in_background(SLOW);
    // Makes sure the call is inside the handler, so that switching off meets a request in flight
    // and not one still on its way.
    ASSERT_TRUE(handler.wait_for_waiting(1));
    // Has to return while the call is still held: the gate opens further down on this same thread,
    // so a switch that waited for its calls would never get there.
    ASSERT_TRUE(http->set_enabled(false).has_value());
    EXPECT_FALSE(http->status().running);
    EXPECT_FALSE(RawConnection(port).connected()) << "nothing listens any more";
    handler.open_gate();
    ASSERT_EQ(slow.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(slow.get(), json_answer(result_for("slow", {{"released", true}})));
}

TEST_F(McpHttp, ARequestThatSwitchesItsOwnEndpointOffIsAnswered) {
    // The switch is turned off from within a handler call, which works only because
    // set_enabled(false) does not wait for calls in flight: it would be waiting for itself. The
    // answer still goes out on the connection already open.
    EXPECT_EQ(testing::post(port, R"({"jsonrpc":"2.0","id":3,"method":"switch_off"})"),
              json_answer(result_for(3, {{"switched_off", true}})));
    EXPECT_FALSE(http->status().running);
    EXPECT_FALSE(RawConnection(port).connected());
    // Each switch-on binds anew on the same port.
    ASSERT_TRUE(http->set_enabled(true).has_value());
    EXPECT_EQ(testing::post(port, PING), PONG);
}

TEST_F(McpHttp, ListensOnTheLoopbackAddressOnly) {
    // Were the endpoint bound to every address, this port would be taken on
    // 127.0.0.2 as well.
    int other = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = testing::loopback(port);
    address.sin_addr.s_addr = htonl(0x7f000002);
    EXPECT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    ::close(other);
}

TEST_F(McpHttp, DestroyingTheSwitchWaitsForHandlerCallsInFlight) {
    auto slow = post_in_background(SLOW);
    ASSERT_TRUE(handler.wait_for_waiting(1));
    // Runs on another thread because it blocks until the gate opens, which this thread does below.
    // Until that future is ready, nothing here may touch `http`; TearDown later resets a pointer
    // that is already empty, which does nothing.
    auto destroyed = std::async(std::launch::async, [this] { http.reset(); });
    // Unlike set_enabled(false), destruction does wait. The 200 ms make a switch that returns
    // early show up, while a slow machine cannot make this check fail.
    EXPECT_EQ(destroyed.wait_for(200ms), std::future_status::timeout) << "the handler's owner must outlive its calls";
    handler.open_gate();
    ASSERT_EQ(destroyed.wait_for(60s), std::future_status::ready);
    // The caller gets its answer even though the switch is gone by now: destruction lets the call
    // finish instead of dropping it.
    ASSERT_EQ(slow.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(slow.get(), json_answer(result_for("slow", {{"released", true}})));
}

TEST(HttpSwitch, SwitchesOnAndOffAnyNumberOfTimes) {
    TestHandler handler;
    const std::uint16_t port = testing::free_port();
    HttpSwitch http(port, handler.handler());
    // Asking for the state the switch is already in succeeds and changes nothing, here before it
    // was ever on and below in both states.
    EXPECT_TRUE(http.set_enabled(false).has_value()) << "off while off";
    EXPECT_FALSE(http.status().running);
    // More than one round, since the port has to be free again after each switch-off for the next
    // bind to succeed.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(http.set_enabled(true).has_value()) << round;
        EXPECT_TRUE(http.set_enabled(true).has_value()) << "on while on, round " << round;
        EXPECT_TRUE(http.status().running);
        EXPECT_EQ(testing::post(port, PING), PONG) << round;
        ASSERT_TRUE(http.set_enabled(false).has_value()) << round;
        EXPECT_TRUE(http.set_enabled(false).has_value()) << round;
        EXPECT_FALSE(http.status().running);
        EXPECT_FALSE(RawConnection(port).connected()) << round;
    }
    // None of the repeated calls may leave an error behind.
    EXPECT_EQ(http.status().error, std::nullopt);
}

TEST(HttpSwitch, ReportsATakenPortUntilTheSwitchSucceeds) {
    // Holds its port until release(), so the switch meets an address in use.
    testing::PortHolder other;
    const std::uint16_t port = other.port();
    ASSERT_NE(port, 0);
    TestHandler handler;
    HttpSwitch http(port, handler.handler());
    // The same text is expected from set_enabled() and from status(): the first tells the caller,
    // the second keeps the reason for whoever asks later.
    const std::string expected = "Port " + std::to_string(port) + " is unavailable: Address already in use";
    // The second attempt shows that a failure leaves the switch off and able to try again, with
    // the same error rather than a success for being "already on".
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto started = http.set_enabled(true);
        ASSERT_FALSE(started.has_value());
        EXPECT_EQ(started.error(), expected);
        HttpStatus status = http.status();
        EXPECT_FALSE(status.running);
        EXPECT_EQ(status.error, expected);
    }
    other.release();
    ASSERT_TRUE(http.set_enabled(true).has_value());
    EXPECT_TRUE(http.status().running);
    // A successful start clears the stored error; without that, status() would report a running
    // endpoint together with an old failure.
    EXPECT_EQ(http.status().error, std::nullopt);
    EXPECT_EQ(testing::post(port, PING), PONG);
}

TEST(HttpSwitch, ReportsATakenPortUntilSwitchedOff) {
    testing::PortHolder other;
    ASSERT_NE(other.port(), 0);
    TestHandler handler;
    HttpSwitch http(other.port(), handler.handler());
    ASSERT_FALSE(http.set_enabled(true).has_value());
    ASSERT_TRUE(http.status().error.has_value());
    // The port is still held, so nothing but the switch-off itself can have cleared the error. It
    // succeeds although the endpoint never ran.
    ASSERT_TRUE(http.set_enabled(false).has_value());
    EXPECT_EQ(http.status().error, std::nullopt);
    EXPECT_FALSE(http.status().running);
}

}  // namespace
}  // namespace penrook
