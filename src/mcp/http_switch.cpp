// The endpoint's server: one network thread runs every connection on one
// event loop, so a client that sends slowly, or not at all, costs a socket
// and a timer but never a thread. Only a whole request that passed the
// checks takes a thread, for its handler call, since a tool call may wait
// minutes for the page. Every connection answers one request and closes.
//
// Bounds: a connection's request must arrive within the request deadline
// and its answer be taken within the write deadline; at most
// `max_connections` are open, and a new one replaces the oldest still
// sending its request (so the listener always accepts and a ping from
// another client gets through); handler threads are at most the open
// connections.
#include "mcp/http_switch.hpp"

#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/status.hpp>
#include <condition_variable>
#include <cstddef>
#include <future>
#include <list>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "mcp/elastic_threads.hpp"
#include "mcp/http_request.hpp"
#include "platform/process.hpp"

namespace penrook {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

constexpr std::string_view CONTINUE = "HTTP/1.1 100 Continue\r\n\r\n";
constexpr std::size_t READ_CHUNK = 16 * 1024;
// A client still sending after its answer is cut off past this much.
constexpr std::size_t LINGER_BYTES = 1024 * 1024;
// Accepting fails while the process has no descriptor to spare; trying
// again at once would spin.
constexpr std::chrono::milliseconds ACCEPT_RETRY{100};
// A call that read or wrote this much made and freed many blocks, whose
// memory is handed back after it, so that the process returns to rest.
constexpr std::size_t LARGE_CALL_BYTES = 1024 * 1024;

std::string reply_head(const mcp::HttpReply& reply) {
    const auto reason = boost::beast::http::obsolete_reason(boost::beast::http::int_to_status(reply.status));
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + std::string(reason) + "\r\n";
    if (!reply.content_type.empty()) {
        head += "Content-Type: " + reply.content_type + "\r\n";
    }
    if (reply.allow_post) {
        head += "Allow: POST\r\n";
    }
    head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
    return head;
}

}  // namespace

struct HttpSwitch::Calls {
    explicit Calls(mcp::MessageHandler handler) : handler(std::move(handler)) {}

    const mcp::MessageHandler handler;
    mcp::ElasticThreads threads;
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

namespace {

class Connection;

// Lives while its network thread runs: until it is switched off and its
// last connection has ended.
struct Endpoint : std::enable_shared_from_this<Endpoint> {
    Endpoint(std::uint16_t port, const mcp::HttpLimits& limits, std::shared_ptr<HttpSwitch::Calls> calls)
        : port(port), limits(limits), calls(std::move(calls)) {}

    const std::uint16_t port;
    const mcp::HttpLimits limits;
    const std::shared_ptr<HttpSwitch::Calls> calls;
    asio::io_context io;
    tcp::acceptor acceptor{io};
    asio::steady_timer accept_retry{io};
    // Network thread only; oldest first.
    std::list<std::shared_ptr<Connection>> connections;

    void accept();
    void admit(tcp::socket socket);
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    enum class Stage { reading, handling, writing, lingering, closed };

    Connection(std::shared_ptr<Endpoint> endpoint, tcp::socket socket)
        : m_endpoint(std::move(endpoint)),
          m_socket(std::move(socket)),
          m_deadline(m_endpoint->io),
          m_reader(m_endpoint->port, m_endpoint->limits) {}

    Stage stage() const { return m_stage; }
    void set_place(std::list<std::shared_ptr<Connection>>::iterator place) { m_place = place; }

    void start() {
        arm(m_endpoint->limits.request_deadline);
        read();
    }

    // A request that runs out of time is dropped; one whose head was
    // accepted is told that its body could not be read.
    void expire() {
        if (m_stage == Stage::reading && m_reader.reading_body()) {
            send(mcp::too_large_reply());
        } else {
            close();
        }
    }

    void close() {
        if (m_stage == Stage::closed) {
            return;
        }
        m_stage = Stage::closed;
        ++m_generation;
        error_code ignored;
        m_deadline.cancel();
        m_socket.shutdown(tcp::socket::shutdown_both, ignored);
        m_socket.close(ignored);
        m_endpoint->connections.erase(m_place);  // the caller still holds a reference
    }

private:
    // Closes the connection when `limit` passes before the next arm.
    void arm(std::chrono::milliseconds limit) {
        const std::uint64_t generation = ++m_generation;
        m_deadline.expires_after(limit);
        m_deadline.async_wait([self = shared_from_this(), generation](error_code error) {
            if (!error && generation == self->m_generation) {
                self->expire();
            }
        });
    }

    void read() {
        m_socket.async_read_some(asio::buffer(m_buffer),
                                 [self = shared_from_this()](error_code error, std::size_t size) {
                                     if (self->m_stage != Stage::reading) {
                                         return;
                                     }
                                     if (error) {
                                         self->close();  // the client gave up before its request was whole
                                         return;
                                     }
                                     self->take(std::string_view(self->m_buffer.data(), size));
                                 });
    }

    void take(std::string_view bytes) {
        mcp::ReadStep step = m_reader.feed(bytes);
        switch (step.kind) {
            case mcp::ReadStep::Kind::need_more:
                read();
                return;
            case mcp::ReadStep::Kind::send_continue:
                asio::async_write(m_socket, asio::buffer(CONTINUE),
                                  [self = shared_from_this()](error_code error, std::size_t) {
                                      if (self->m_stage != Stage::reading) {
                                          return;
                                      }
                                      if (error) {
                                          self->close();
                                          return;
                                      }
                                      self->read();
                                  });
                return;
            case mcp::ReadStep::Kind::answer:
                send(std::move(step.reply));
                return;
            case mcp::ReadStep::Kind::body:
                handle(std::move(step.body));
                return;
        }
    }

    // The handler runs on a thread of its own; the answer comes back to
    // the network thread, which the work guard keeps running meanwhile.
    void handle(std::string body) {
        m_stage = Stage::handling;
        ++m_generation;
        m_deadline.cancel();
        auto work = asio::make_work_guard(m_endpoint->io);
        auto calls = m_endpoint->calls;
        const bool started = calls->threads.run(
            [self = shared_from_this(), calls, work = std::move(work), body = std::move(body)]() mutable {
                std::optional<mcp::HttpReply> reply = calls->answer(body);
                const bool large = body.size() >= LARGE_CALL_BYTES || (reply && reply->body.size() >= LARGE_CALL_BYTES);
                body = {};
                if (large) {
                    platform::return_free_memory();
                }
                asio::post(self->m_endpoint->io, [self, reply = std::move(reply)]() mutable {
                    if (self->m_stage == Stage::handling) {
                        self->send(reply ? std::move(*reply) : mcp::closing_reply());
                    }
                });
                work.reset();
            });
        if (!started) {
            send(mcp::busy_reply());
        }
    }

    void send(mcp::HttpReply reply) {
        m_stage = Stage::writing;
        arm(m_endpoint->limits.write_deadline);
        m_reply = std::move(reply);
        m_reply_head = reply_head(m_reply);
        const std::array<asio::const_buffer, 2> buffers = {asio::buffer(m_reply_head), asio::buffer(m_reply.body)};
        asio::async_write(m_socket, buffers, [self = shared_from_this()](error_code error, std::size_t) {
            if (self->m_stage != Stage::writing) {
                return;
            }
            if (error) {
                self->close();
                return;
            }
            self->linger();
        });
    }

    // Whatever the client still sends is read and dropped until it closes,
    // the linger time ends or a megabyte has gone: closing with unread bytes
    // would reset the connection, and the client could lose the answer it
    // has not read yet.
    void linger() {
        m_stage = Stage::lingering;
        m_reply = {};
        m_reply_head = {};
        error_code ignored;
        m_socket.shutdown(tcp::socket::shutdown_send, ignored);
        arm(m_endpoint->limits.linger);
        drain();
    }

    void drain() {
        m_socket.async_read_some(asio::buffer(m_buffer),
                                 [self = shared_from_this()](error_code error, std::size_t size) {
                                     if (self->m_stage != Stage::lingering) {
                                         return;
                                     }
                                     self->m_drained += size;
                                     if (error || self->m_drained > LINGER_BYTES) {
                                         self->close();
                                         return;
                                     }
                                     self->drain();
                                 });
    }

    // First, so that it goes last: the socket and timer need its event loop,
    // and a handler thread may hold the last connection after the loop ends.
    const std::shared_ptr<Endpoint> m_endpoint;
    tcp::socket m_socket;
    asio::steady_timer m_deadline;
    std::uint64_t m_generation = 0;
    mcp::RequestReader m_reader;
    std::array<char, READ_CHUNK> m_buffer{};
    Stage m_stage = Stage::reading;
    mcp::HttpReply m_reply;
    std::string m_reply_head;
    std::size_t m_drained = 0;
    std::list<std::shared_ptr<Connection>>::iterator m_place;
};

void Endpoint::accept() {
    acceptor.async_accept([this](error_code error, tcp::socket socket) {
        if (!acceptor.is_open()) {
            return;  // switched off
        }
        if (error) {
            accept_retry.expires_after(ACCEPT_RETRY);
            accept_retry.async_wait([this](error_code waited) {
                if (!waited && acceptor.is_open()) {
                    accept();
                }
            });
            return;
        }
        admit(std::move(socket));
        accept();
    });
}

void Endpoint::admit(tcp::socket socket) {
    if (connections.size() >= limits.max_connections) {
        // Requests being handled are kept; one still arriving can be sent
        // again, so the oldest of those makes room.
        for (const auto& connection : connections) {
            if (connection->stage() == Connection::Stage::reading ||
                connection->stage() == Connection::Stage::lingering) {
                std::shared_ptr<Connection> oldest = connection;
                oldest->close();
                break;
            }
        }
    }
    if (connections.size() >= limits.max_connections) {
        // Every connection holds a request in hand: this one is told so at
        // once. The answer is small enough for any socket buffer.
        const mcp::HttpReply busy = mcp::busy_reply();
        const std::string text = reply_head(busy) + busy.body;
        error_code ignored;
        socket.non_blocking(true, ignored);
        asio::write(socket, asio::buffer(text), ignored);
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
        return;
    }
    auto connection = std::make_shared<Connection>(shared_from_this(), std::move(socket));
    connections.push_back(connection);
    connection->set_place(std::prev(connections.end()));
    connection->start();
}

}  // namespace

struct HttpSwitch::Server {
    std::shared_ptr<Endpoint> endpoint;

    // Closes the listening socket on the network thread and waits for it,
    // so that nothing listens once the switch is off; connections already
    // accepted go on, and the thread ends after the last.
    void unblock() {
        std::promise<void> closed;
        asio::post(endpoint->io, [endpoint = endpoint, &closed] {
            error_code ignored;
            endpoint->acceptor.close(ignored);
            endpoint->accept_retry.cancel();
            closed.set_value();
        });
        closed.get_future().wait();
    }
};

HttpSwitch::HttpSwitch(std::uint16_t port, mcp::MessageHandler handler, mcp::HttpLimits limits)
    : m_port(port), m_limits(limits), m_calls(std::make_shared<Calls>(std::move(handler))) {}

HttpSwitch::~HttpSwitch() {
    (void)set_enabled(false);
    m_calls->close_and_wait();
}

std::expected<void, std::string> HttpSwitch::set_enabled(bool enabled) {
    std::lock_guard lock(m_mutex);
    if (!enabled) {
        if (m_server) {
            m_server->unblock();
            m_server.reset();
        }
        m_error.reset();
        return {};
    }
    if (m_server) {
        return {};
    }

    auto endpoint = std::make_shared<Endpoint>(m_port, m_limits, m_calls);
    auto unavailable = [&](const std::error_code& error) {
        m_error = "Port " + std::to_string(m_port) + " is unavailable: " + error.message();
        return std::unexpected(*m_error);
    };
    error_code error;
    const tcp::endpoint address(asio::ip::address_v4::loopback(), m_port);
    tcp::acceptor& acceptor = endpoint->acceptor;
    // Plain address reuse only skips TIME_WAIT; port reuse would let a second
    // editor share the port silently, so it stays off.
    if (acceptor.open(address.protocol(), error) || acceptor.set_option(tcp::acceptor::reuse_address(true), error) ||
        acceptor.bind(address, error) || acceptor.listen(asio::socket_base::max_listen_connections, error)) {
        return unavailable(std::error_code(error.value(), std::system_category()));
    }
    endpoint->accept();
    try {
        std::thread([endpoint] { endpoint->io.run(); }).detach();
    } catch (const std::system_error& failure) {
        return unavailable(failure.code());
    }
    m_error.reset();
    m_server = std::make_shared<Server>(Server{std::move(endpoint)});
    return {};
}

HttpStatus HttpSwitch::status() const {
    std::lock_guard lock(m_mutex);
    return {m_server != nullptr, m_error};
}

}  // namespace penrook
