// The HTTP switch against real sockets on 127.0.0.1.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "automation/bridge.hpp"

namespace penrook {
namespace {

// Another program listening on the port, as a plain socket would.
struct Listener {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
    // The zeroed address asks for port 0, so the kernel picks a free port. getsockname then reads
    // the chosen number back, and ntohs turns it into host byte order.
    Listener() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd, 4);
        socklen_t size = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
    }
    ~Listener() { close(fd); }
};

// The temporary Listener lives until the end of the return statement, so its socket is closed by
// the time the caller has the number and a Bridge can bind it.
std::uint16_t free_port() {
    return static_cast<std::uint16_t>(Listener().port);
}

// Repeats the method and path the bridge passed on, so the test can read them from the body: a
// POST to /mcp?x=1 must come back as "POST /mcp", without the query.
platform::SchemeResponse echo_path(const platform::SchemeRequest& request) {
    return {200, {{"Content-Type", "text/plain"}}, request.method + " " + request.path};
}

TEST(HttpSwitch, SwitchesOnAndOffAndServesOnLoopback) {
    const std::uint16_t port = free_port();
    Bridge bridge(port, false, echo_path);
    EXPECT_EQ(bridge.http_url(), "http://127.0.0.1:" + std::to_string(port) + "/mcp");
    EXPECT_TRUE(bridge.set_http_enabled(false).has_value()) << "off while off";
    ASSERT_TRUE(bridge.set_http_enabled(true).has_value());
    EXPECT_TRUE(bridge.set_http_enabled(true).has_value()) << "on while on";
    EXPECT_TRUE(bridge.http_status().running);

    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(5);
    client.set_read_timeout(5);
    auto answer = client.Post("/mcp?x=1", "{}", "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "POST /mcp");

    ASSERT_TRUE(bridge.set_http_enabled(false).has_value());
    EXPECT_FALSE(bridge.http_status().running);
    // Each switch-on binds anew on the same port.
    ASSERT_TRUE(bridge.set_http_enabled(true).has_value());
    // The client from before the restart is used again, and some answer is enough here: status and
    // body were checked above.
    EXPECT_TRUE(client.Get("/"));
}

TEST(HttpSwitch, TakenPortIsReportedUntilTheSwitchSucceedsOrGoesOff) {
    Listener other;
    const int port = other.port;
    ASSERT_GT(port, 0);
    Bridge bridge(static_cast<std::uint16_t>(port), false, echo_path);
    auto started = bridge.set_http_enabled(true);
    ASSERT_FALSE(started.has_value());
    const std::string expected = "Port " + std::to_string(port) + " is unavailable: Address already in use";
    EXPECT_EQ(started.error(), expected);
    EXPECT_EQ(bridge.http_status().error, expected);
    EXPECT_FALSE(bridge.http_status().running);
    // Nothing is running, yet switching off must succeed: it clears the kept error even while the
    // other listener still holds the port.
    ASSERT_TRUE(bridge.set_http_enabled(false).has_value());
    EXPECT_EQ(bridge.http_status().error, std::nullopt);
}

}  // namespace
}  // namespace penrook
