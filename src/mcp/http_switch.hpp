// The local HTTP endpoint's on/off switch. The port is fixed for the life of
// the process; each switch-on binds anew on 127.0.0.1 only.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "mcp/http_endpoint.hpp"
#include "mcp/transports.hpp"

namespace penrook {

struct HttpStatus {
    bool running = false;
    std::optional<std::string> error;  // the last failed start
};

class HttpSwitch {
public:
    HttpSwitch(std::uint16_t port, mcp::MessageHandler handler, mcp::HttpLimits limits = {});
    // Switches off and waits for the handler calls in flight, which may use
    // whatever the handler refers to; a request that reaches the handler
    // afterwards is refused.
    ~HttpSwitch();
    HttpSwitch(const HttpSwitch&) = delete;
    HttpSwitch& operator=(const HttpSwitch&) = delete;

    // Safe from any thread, a request of this endpoint's own included: its
    // answer is still sent after the switch goes off.
    std::expected<void, std::string> set_enabled(bool enabled);
    HttpStatus status() const;

    struct Calls;  // the handler and its calls in flight, shared with the server's threads

private:
    struct Server;

    const std::uint16_t m_port;
    const mcp::HttpLimits m_limits;
    const std::shared_ptr<Calls> m_calls;
    mutable std::mutex m_mutex;
    std::shared_ptr<Server> m_server;
    std::optional<std::string> m_error;
};

}  // namespace penrook
