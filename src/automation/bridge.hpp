// Host state shared by the setup hook, page commands and transport threads:
// the application handle, the page's readiness and the HTTP switch. The
// calls into the page (ids and pending replies) join it with the agent tools.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <mutex>
#include <string>

#include "mcp/http_switch.hpp"

namespace penrook {

namespace platform {
class Shell;
}

class Bridge {
public:
    Bridge(std::uint16_t port, bool stdio, HttpSwitch::Handler http_handler);

    void set_app(platform::Shell* app);
    platform::Shell* app() const;

    std::uint16_t port() const { return m_port; }
    bool stdio() const { return m_stdio; }
    std::string http_url() const;

    std::expected<void, std::string> set_http_enabled(bool enabled);
    HttpStatus http_status() const;

    // The page announced that it can run operations; never reset.
    void mark_ready();
    bool wait_until_ready(std::chrono::milliseconds timeout);

private:
    const std::uint16_t m_port;
    const bool m_stdio;
    std::atomic<platform::Shell*> m_app{nullptr};
    HttpSwitch m_http;
    std::mutex m_ready_mutex;
    std::condition_variable m_ready_changed;
    bool m_ready = false;
};

}  // namespace penrook
