// Plain sockets on 127.0.0.1 for tests of the HTTP endpoint: requests are
// written byte for byte and answers read as they arrive, where a client
// library would add headers, retry or hide an interim 100 Continue.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace penrook::testing {

inline sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// Another program's socket bound (and listening) on 127.0.0.1.
class PortHolder {
public:
    explicit PortHolder(std::uint16_t port = 0) : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address = loopback(port);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_fd, 4) != 0) {
            return;
        }
        socklen_t size = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
    }
    ~PortHolder() { release(); }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    std::uint16_t port() const { return m_port; }  // 0 when binding failed
    void release() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

private:
    int m_fd;
    std::uint16_t m_port = 0;
};

// A port nobody listens on right now.
inline std::uint16_t free_port() {
    return PortHolder().port();
}

// One client connection; every send and receive gives up after `limit`, so
// that a server that never answers fails the test instead of hanging it.
class RawConnection {
public:
    explicit RawConnection(std::uint16_t port, std::chrono::seconds limit = std::chrono::seconds(30))
        : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        timeval wait{static_cast<time_t>(limit.count()), 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        sockaddr_in address = loopback(port);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawConnection() { close(); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return m_connected; }

    bool send_all(std::string_view data) {
        while (!data.empty()) {
            ssize_t sent = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            data.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    // Everything until the server closes the connection; nullopt when the
    // wait ran out or the connection failed first.
    std::optional<std::string> read_to_end() {
        std::string text = std::exchange(m_pending, {});
        char buffer[65536];
        while (true) {
            ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (got == 0 || (got < 0 && errno == ECONNRESET && !text.empty())) {
                return text;
            }
            if (got < 0) {
                return std::nullopt;
            }
            text.append(buffer, static_cast<std::size_t>(got));
        }
    }

    // One response head (status line and headers, through the blank line);
    // what arrived after it stays for the next read.
    std::optional<std::string> read_head() {
        char buffer[4096];
        while (true) {
            if (auto end = m_pending.find("\r\n\r\n"); end != std::string::npos) {
                std::string head = m_pending.substr(0, end + 4);
                m_pending.erase(0, end + 4);
                return head;
            }
            ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                return std::nullopt;
            }
            m_pending.append(buffer, static_cast<std::size_t>(got));
        }
    }

    // One whole response by its Content-Length, without waiting for the
    // connection to close.
    std::optional<std::string> read_response();

    void close() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

private:
    int m_fd;
    bool m_connected = false;
    std::string m_pending;
};

// What a test compares of an answer: status, the headers that matter here,
// and the body.
struct HttpAnswer {
    int status = 0;
    std::optional<std::string> content_type;
    std::optional<std::string> allow;
    std::string body;

    bool operator==(const HttpAnswer&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const HttpAnswer& answer) {
    out << answer.status << " [Content-Type: " << answer.content_type.value_or("(none)")
        << "] [Allow: " << answer.allow.value_or("(none)") << "] body " << answer.body.size() << " bytes: \""
        << (answer.body.size() > 300 ? answer.body.substr(0, 300) + "..." : answer.body) << "\"";
    return out;
}

inline bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// One whole response as the server sent it before closing: status 0 when it
// is not one. The body must be as long as Content-Length says.
inline HttpAnswer parse_answer(std::string_view text) {
    HttpAnswer answer;
    std::size_t head_end = text.find("\r\n\r\n");
    if (!text.starts_with("HTTP/1.1 ") || head_end == std::string_view::npos || text.size() < 12) {
        return answer;
    }
    std::string_view head = text.substr(0, head_end);
    std::string body(text.substr(head_end + 4));
    std::optional<std::string> length;
    std::size_t line_start = head.find("\r\n");
    while (line_start != std::string_view::npos) {
        line_start += 2;
        std::size_t line_end = head.find("\r\n", line_start);
        std::string_view line =
            head.substr(line_start, line_end == std::string_view::npos ? head.npos : line_end - line_start);
        std::size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            std::string_view name = line.substr(0, colon);
            std::string value(line.substr(colon + 1));
            value.erase(0, value.find_first_not_of(' '));
            if (same_name(name, "Content-Type")) {
                answer.content_type = value;
            } else if (same_name(name, "Allow")) {
                answer.allow = value;
            } else if (same_name(name, "Content-Length")) {
                length = value;
            }
        }
        line_start = line_end;
    }
    if (!length || *length != std::to_string(body.size())) {
        return answer;
    }
    answer.status = std::stoi(std::string(text.substr(9, 3)));
    answer.body = std::move(body);
    return answer;
}

using HeaderList = std::vector<std::pair<std::string, std::string>>;

inline std::string host_header(std::uint16_t port) {
    return "127.0.0.1:" + std::to_string(port);
}

// A request as written on the wire; Content-Length is added for a body.
inline std::string request_text(std::string_view method, std::string_view target, const HeaderList& headers,
                                std::string_view body) {
    std::string text = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
    for (const auto& [name, value] : headers) {
        text += name + ": " + value + "\r\n";
    }
    if (!body.empty()) {
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    text += "\r\n";
    text += body;
    return text;
}

inline std::optional<std::string> RawConnection::read_response() {
    auto head = read_head();
    if (!head) {
        return std::nullopt;
    }
    std::size_t length = 0;
    for (std::size_t at = head->find("\r\n"); at != std::string::npos; at = head->find("\r\n", at + 2)) {
        std::string_view line = std::string_view(*head).substr(at + 2);
        line = line.substr(0, line.find("\r\n"));
        if (line.size() > 15 && same_name(line.substr(0, 15), "Content-Length:")) {
            length = std::stoul(std::string(line.substr(15)));
        }
    }
    char buffer[4096];
    while (m_pending.size() < length) {
        ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return std::nullopt;
        }
        m_pending.append(buffer, static_cast<std::size_t>(got));
    }
    std::string response = *head + m_pending.substr(0, length);
    m_pending.erase(0, length);
    return response;
}

// Sends the text on a fresh connection and reads the whole answer.
inline HttpAnswer round_trip(std::uint16_t port, std::string_view text) {
    RawConnection connection(port);
    if (!connection.connected()) {
        return {};
    }
    // A server may answer before it has read the whole request, and reset
    // the connection after: what it answered still counts.
    (void)connection.send_all(text);
    auto answer = connection.read_to_end();
    return answer ? parse_answer(*answer) : HttpAnswer{};
}

inline HttpAnswer post(std::uint16_t port, std::string_view body, std::string_view target = "/mcp") {
    return round_trip(port, request_text("POST", target, {{"Host", host_header(port)}}, body));
}

}  // namespace penrook::testing
