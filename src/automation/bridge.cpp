#include "automation/bridge.hpp"

namespace penrook {

Bridge::Bridge(std::uint16_t port, bool stdio, HttpSwitch::Handler http_handler)
    : m_port(port), m_stdio(stdio), m_http(port, std::move(http_handler)) {}

void Bridge::set_app(platform::Shell* app) {
    m_app.store(app);
}

platform::Shell* Bridge::app() const {
    return m_app.load();
}

std::string Bridge::http_url() const {
    return "http://127.0.0.1:" + std::to_string(m_port) + "/mcp";
}

std::expected<void, std::string> Bridge::set_http_enabled(bool enabled) {
    return m_http.set_enabled(enabled);
}

HttpStatus Bridge::http_status() const {
    return m_http.status();
}

void Bridge::mark_ready() {
    {
        std::lock_guard lock(m_ready_mutex);
        m_ready = true;
    }
    m_ready_changed.notify_all();
}

bool Bridge::wait_until_ready(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_ready_mutex);
    return m_ready_changed.wait_for(lock, timeout, [this] { return m_ready; });
}

}  // namespace penrook
