#include "mcp/http_switch.hpp"

#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "mcp/elastic_threads.hpp"
#include "mcp/http_endpoint.hpp"

namespace penrook {
namespace {

// The server library's own shape, with two additions it lacks: closing the
// listening socket whether or not the accept loop has started yet, and a
// deeper accept backlog than its fixed one.
class EndpointServer final : public httplib::Server {
public:
    void unblock() {
        const socket_t listening = svr_sock_.exchange(INVALID_SOCKET);
        if (listening != INVALID_SOCKET) {
            ::shutdown(listening, SHUT_RDWR);
            ::close(listening);
        }
    }

    void widen_backlog() { ::listen(svr_sock_, SOMAXCONN); }
};

// A thread for every connection the moment it is accepted (an idle one or a
// new one): no request waits behind another, however long a tool call takes. Shutting down waits for
// the connections still being served, since they run inside the server.
class ThreadPerConnection final : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> task) override {
        auto shared_task = std::make_shared<std::function<void()>>(std::move(task));
        if (!m_threads.run([shared_task] { (*shared_task)(); })) {
            // No thread to be had: serve the connection here rather than
            // leave its socket open.
            (*shared_task)();
        }
    }

    void shutdown() override { m_threads.wait_until_idle(); }

private:
    mcp::ElasticThreads m_threads;
};

std::optional<std::string_view> first_header(const httplib::Request& request, const char* name) {
    // Header names compare without ASCII case, and equal names keep the
    // order they arrived in.
    auto [first, end] = request.headers.equal_range(name);
    if (first == end) {
        return std::nullopt;
    }
    return first->second;
}

// Everything that can be refused from the request line and headers alone,
// so that a refused body is never read.
std::optional<mcp::HttpReply> refusal_before_body(std::uint16_t port, const httplib::Request& request) {
    mcp::RequestHead head{request.method, request.target, first_header(request, "Host"),
                          first_header(request, "Origin")};
    if (auto refused = mcp::check_request_head(port, head)) {
        return refused;
    }
    mcp::DeclaredBody declared{first_header(request, "Transfer-Encoding"), first_header(request, "Content-Length")};
    if (mcp::plan_body(declared) == mcp::BodyPlan::too_large) {
        return mcp::too_large_reply();
    }
    return std::nullopt;
}

void send(httplib::Response& response, const mcp::HttpReply& reply) {
    response.status = reply.status;
    if (reply.allow_post) {
        response.set_header("Allow", "POST");
    }
    if (reply.content_type.empty()) {
        response.body.clear();
    } else {
        response.set_content(reply.body, reply.content_type);
    }
}

}  // namespace

struct HttpSwitch::Calls {
    explicit Calls(mcp::MessageHandler handler) : handler(std::move(handler)) {}

    const mcp::MessageHandler handler;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t active = 0;
    bool closed = false;

    // nullopt once closed: the handler's owner may be gone.
    std::optional<mcp::HttpReply> answer(std::string_view body) {
        {
            std::lock_guard lock(mutex);
            if (closed) {
                return std::nullopt;
            }
            ++active;
        }
        struct Leave {
            Calls& calls;
            ~Leave() {
                {
                    std::lock_guard lock(calls.mutex);
                    --calls.active;
                }
                calls.changed.notify_all();
            }
        } leave{*this};
        return mcp::answer_body(handler, body);
    }

    void close_and_wait() {
        std::unique_lock lock(mutex);
        closed = true;
        changed.wait(lock, [this] { return active == 0; });
    }
};

struct HttpSwitch::Server {
    EndpointServer http;
};

HttpSwitch::HttpSwitch(std::uint16_t port, mcp::MessageHandler handler, std::chrono::seconds io_timeout)
    : m_port(port), m_io_timeout(io_timeout), m_calls(std::make_shared<Calls>(std::move(handler))) {}

HttpSwitch::~HttpSwitch() {
    (void)set_enabled(false);
    m_calls->close_and_wait();
}

std::expected<void, std::string> HttpSwitch::set_enabled(bool enabled) {
    std::lock_guard lock(m_mutex);
    if (!enabled) {
        if (m_server) {
            // Unblocks the listener; connections already accepted are still
            // served, and the listener thread keeps the server until they end.
            m_server->http.unblock();
            m_server.reset();
        }
        m_error.reset();
        return {};
    }
    if (m_server) {
        return {};
    }

    auto server = std::make_shared<Server>();
    httplib::Server& http = server->http;
    http.new_task_queue = [] { return new ThreadPerConnection; };
    // One request per connection: a refused or oversized body is never read
    // to its end, and its rest must not be taken for the next request.
    http.set_keep_alive_max_count(1);
    const auto seconds = static_cast<time_t>(m_io_timeout.count());
    http.set_keep_alive_timeout(seconds);
    http.set_read_timeout(seconds, 0);
    http.set_write_timeout(seconds, 0);
    http.set_payload_max_length(mcp::MAX_REQUEST_BYTES);

    // A request passes these hooks in turn: the Expect hook (when it asks
    // for 100 Continue), the pre-routing hook, then the body reader below.
    // Everything decided from the request line and headers is decided in
    // the first two, before a byte of the body is read.
    const std::uint16_t port = m_port;
    // The server sends 100 Continue after this hook, so a refused request
    // is answered before its client sends the body.
    http.set_expect_100_continue_handler([port](const httplib::Request& request, httplib::Response& response) {
        if (auto refused = refusal_before_body(port, request)) {
            send(response, *refused);
            // The server writes this answer as it stands, without the length
            // it adds to a routed one.
            response.set_header("Content-Length", std::to_string(refused->body.size()));
            return refused->status;
        }
        return 100;
    });
    // Runs before the server reads any of the body, for requests without
    // Expect (and again, passing, for those with it).
    http.set_pre_routing_handler([port](const httplib::Request& request, httplib::Response& response) {
        if (auto refused = refusal_before_body(port, request)) {
            send(response, *refused);
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Only POSTs to the endpoint's paths get this far. The reader form hands
    // over the body as it arrives, plain or chunked, so that no more than
    // the limit is ever kept.
    http.Post(".*", [calls = m_calls](const httplib::Request& request, httplib::Response& response,
                                      const httplib::ContentReader& reader) {
        std::string body;
        mcp::DeclaredBody declared{first_header(request, "Transfer-Encoding"), first_header(request, "Content-Length")};
        if (mcp::plan_body(declared) == mcp::BodyPlan::read) {
            bool fits = true;
            const bool complete = reader([&](const char* data, std::size_t size) {
                if (size > mcp::MAX_REQUEST_BYTES - body.size()) {
                    fits = false;
                    return false;
                }
                body.append(data, size);
                return true;
            });
            if (!complete || !fits) {
                send(response, mcp::too_large_reply());
                return;
            }
        }
        if (auto reply = calls->answer(body)) {
            send(response, *reply);
        } else {
            send(response, {503, std::string(mcp::TEXT_CONTENT_TYPE), "Penrook is closing"});
        }
    });
    // The library's default also sets SO_REUSEPORT, which would let a second
    // editor share the port silently; plain SO_REUSEADDR only skips TIME_WAIT.
    http.set_socket_options([](socket_t socket) {
        int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });

    errno = 0;
    if (!http.bind_to_port("127.0.0.1", m_port)) {
        std::string reason = errno != 0 ? std::system_category().message(errno) : "the address cannot be bound";
        m_error = "Port " + std::to_string(m_port) + " is unavailable: " + reason;
        return std::unexpected(*m_error);
    }
    server->http.widen_backlog();
    try {
        std::thread([server] { server->http.listen_after_bind(); }).detach();
    } catch (const std::system_error& failure) {
        server->http.unblock();
        m_error = "Port " + std::to_string(m_port) + " is unavailable: " + failure.code().message();
        return std::unexpected(*m_error);
    }
    m_error.reset();
    m_server = std::move(server);
    return {};
}

HttpStatus HttpSwitch::status() const {
    std::lock_guard lock(m_mutex);
    return {m_server != nullptr, m_error};
}

}  // namespace penrook
