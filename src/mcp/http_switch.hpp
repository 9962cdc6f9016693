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

#include "mcp/transports.hpp"

namespace penrook {

struct HttpStatus {
    bool running = false;
    std::optional<std::string> error;  // the last failed start
};

class HttpSwitch {
public:
    HttpSwitch(std::uint16_t port, mcp::MessageHandler handler);
    ~HttpSwitch();
    HttpSwitch(const HttpSwitch&) = delete;
    HttpSwitch& operator=(const HttpSwitch&) = delete;

    std::expected<void, std::string> set_enabled(bool enabled);
    HttpStatus status() const;

private:
    struct Server;

    const std::uint16_t m_port;
    const mcp::MessageHandler m_handler;
    mutable std::mutex m_mutex;
    std::shared_ptr<Server> m_server;
    std::optional<std::string> m_error;
};

}  // namespace penrook
