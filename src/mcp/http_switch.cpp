#include "mcp/http_switch.hpp"

#include <httplib.h>

#include "mcp/messages.hpp"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

namespace penrook {

struct HttpSwitch::Server {
    httplib::Server http;
};

HttpSwitch::HttpSwitch(std::uint16_t port, mcp::MessageHandler handler) : m_port(port), m_handler(std::move(handler)) {}

HttpSwitch::~HttpSwitch() {
    (void)set_enabled(false);
}

std::expected<void, std::string> HttpSwitch::set_enabled(bool enabled) {
    std::lock_guard lock(m_mutex);
    if (!enabled) {
        if (m_server) {
            // Unblocks the listener; requests in flight still finish, and
            // the listener thread owns the server until they have.
            m_server->http.stop();
            m_server.reset();
        }
        m_error.reset();
        return {};
    }
    if (m_server) {
        return {};
    }
    auto server = std::make_shared<Server>();
    // Until the endpoint's own request checks land: parse and answer.
    auto serve = [handler = m_handler](const httplib::Request& request, httplib::Response& response) {
        auto message = mcp::parse_message(request.body);
        std::optional<mcp::Json> answer = message ? handler(*message) : mcp::parse_error(message.error());
        if (!answer) {
            response.status = 202;
            return;
        }
        response.set_content(mcp::to_compact_json(*answer), "application/json");
    };
    server->http.Get(".*", serve);
    server->http.Post(".*", serve);
    server->http.Put(".*", serve);
    server->http.Delete(".*", serve);
    server->http.Patch(".*", serve);
    server->http.Options(".*", serve);
    // The library's default also sets SO_REUSEPORT, which would let a second
    // editor share the port silently; plain SO_REUSEADDR only skips TIME_WAIT.
    server->http.set_socket_options([](int socket) {
        int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    errno = 0;
    if (!server->http.bind_to_port("127.0.0.1", m_port)) {
        std::string reason = errno != 0 ? std::system_category().message(errno) : "the address cannot be bound";
        m_error = "Port " + std::to_string(m_port) + " is unavailable: " + reason;
        return std::unexpected(*m_error);
    }
    m_error.reset();
    m_server = server;
    std::thread([server] { server->http.listen_after_bind(); }).detach();
    // stop() only reaches a server whose loop has started; wait for it so a
    // quick switch-off cannot miss it.
    for (int i = 0; i < 1000 && !server->http.is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return {};
}

HttpStatus HttpSwitch::status() const {
    std::lock_guard lock(m_mutex);
    return {m_server != nullptr, m_error};
}

}  // namespace penrook
