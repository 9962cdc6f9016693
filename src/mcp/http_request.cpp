#include "mcp/http_request.hpp"

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <optional>
#include <variant>
#include <vector>

namespace penrook::mcp {
namespace http = boost::beast::http;

namespace {

constexpr std::string_view HEAD_END = "\r\n\r\n";

bool is_token_char(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        return true;
    }
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (!is_token_char(c)) {
            return false;
        }
    }
    return true;
}

// Field values may hold any byte but the controls other than tab; a target
// any visible byte.
bool is_field_value(std::string_view text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7f) {
            return false;
        }
    }
    return true;
}

bool is_target(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f) {
            return false;
        }
    }
    return true;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The head as sent, with the first of each header the endpoint reads.
struct ScannedHead {
    RequestHead head;
    DeclaredBody declared;
    std::optional<std::string_view> expect;
};

// Splits a head into its lines and fields; every line of it ends in CR LF,
// and the last is empty. A folded line, a field without a name or a control
// byte in a value makes the head unreadable, as a bare LF or CR already
// did: a server that read such a head another way than the client meant
// could be made to see another Host.
std::variant<ScannedHead, HttpReply> scan_head(std::string_view head, const HttpLimits& limits) {
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < head.size();) {
        const std::size_t end = head.find("\r\n", at);
        lines.push_back(head.substr(at, end - at));
        at = end + 2;
    }
    lines.pop_back();  // the empty line that ends the head
    if (lines.empty() || lines.front().empty()) {
        return bad_request_reply();
    }
    if (lines.size() - 1 > limits.max_header_fields) {
        return head_too_large_reply();
    }

    ScannedHead scanned;
    const std::string_view request_line = lines.front();
    const std::size_t method_end = request_line.find(' ');
    const std::size_t target_end =
        method_end == std::string_view::npos ? method_end : request_line.find(' ', method_end + 1);
    if (target_end == std::string_view::npos) {
        return bad_request_reply();
    }
    scanned.head.method = request_line.substr(0, method_end);
    scanned.head.target = request_line.substr(method_end + 1, target_end - method_end - 1);
    const std::string_view version = request_line.substr(target_end + 1);
    if (!is_token(scanned.head.method) || !is_target(scanned.head.target) ||
        (version != "HTTP/1.1" && version != "HTTP/1.0")) {
        return bad_request_reply();
    }

    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !is_token(line.substr(0, colon))) {
            return bad_request_reply();  // folded lines start with a blank, which no name holds
        }
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trim_blanks(line.substr(colon + 1));
        if (!is_field_value(value)) {
            return bad_request_reply();
        }
        auto keep_first = [&](std::string_view wanted, std::optional<std::string_view>& slot) {
            if (!slot && is_ascii_case_equal(name, wanted)) {
                slot = value;
            }
        };
        keep_first("Host", scanned.head.host);
        keep_first("Origin", scanned.head.origin);
        keep_first("Transfer-Encoding", scanned.declared.transfer_encoding);
        keep_first("Content-Length", scanned.declared.content_length);
        keep_first("Expect", scanned.expect);
    }
    return scanned;
}

ReadStep answer(HttpReply reply) {
    return {ReadStep::Kind::answer, std::move(reply), {}};
}

}  // namespace

struct RequestReader::Body {
    http::request_parser<http::string_body> parser;
    std::string pending;  // bytes the parser has not taken yet
};

RequestReader::RequestReader(std::uint16_t port, const HttpLimits& limits) : m_port(port), m_limits(limits) {}

RequestReader::~RequestReader() = default;

std::size_t RequestReader::buffered() const {
    if (!m_body) {
        return m_head.size();
    }
    return m_body->pending.size() + m_body->parser.get().body().size();
}

ReadStep RequestReader::feed(std::string_view bytes) {
    if (m_done) {
        return {};
    }
    ReadStep step = m_body ? read_body(bytes) : read_head(bytes);
    if (step.kind == ReadStep::Kind::answer || step.kind == ReadStep::Kind::body) {
        m_done = true;
        m_head = {};
        m_body.reset();
    }
    return step;
}

ReadStep RequestReader::read_head(std::string_view bytes) {
    const std::size_t old_size = m_head.size();
    m_head.append(bytes);
    // A client may send empty lines before its request line.
    std::size_t empty_lines = 0;
    while (m_head.compare(empty_lines, 2, "\r\n") == 0) {
        empty_lines += 2;
    }
    m_head.erase(0, empty_lines);
    // Only the new bytes and the three before them can complete the end.
    const std::size_t checked = old_size < empty_lines + 1 ? 0 : old_size - empty_lines - 1;
    const std::size_t end = m_head.find(HEAD_END, checked < 3 ? 0 : checked - 3);
    // A line of the head that does not end in CR LF is refused as soon as
    // it shows, rather than when the deadline passes without a head's end;
    // bytes past the head's limit are never looked at.
    const std::size_t head_bytes = end == std::string::npos ? m_head.size() : end + HEAD_END.size();
    for (std::size_t at = checked; at < std::min(head_bytes, m_limits.max_head_bytes); ++at) {
        const bool bare_line_feed = m_head[at] == '\n' && (at == 0 || m_head[at - 1] != '\r');
        const bool bare_return = m_head[at] == '\r' && at + 1 < m_head.size() && m_head[at + 1] != '\n';
        if (bare_line_feed || bare_return) {
            return answer(bad_request_reply());
        }
    }
    if (end == std::string::npos) {
        if (m_head.size() > m_limits.max_head_bytes) {
            return answer(head_too_large_reply());
        }
        return {};
    }
    const std::size_t head_size = end + HEAD_END.size();
    if (head_size > m_limits.max_head_bytes) {
        return answer(head_too_large_reply());
    }
    const std::string_view head = std::string_view(m_head).substr(0, head_size);
    auto scanned = scan_head(head, m_limits);
    if (auto* refused = std::get_if<HttpReply>(&scanned)) {
        return answer(std::move(*refused));
    }
    const ScannedHead& request = std::get<ScannedHead>(scanned);
    if (auto refused = check_request_head(m_port, request.head)) {
        return answer(std::move(*refused));
    }
    if (plan_body(request.declared) == BodyPlan::too_large) {
        return answer(too_large_reply());
    }
    m_expects_continue = request.expect && is_ascii_case_equal(*request.expect, "100-continue");

    // The library frames the body from the same head. It may still refuse
    // what the scan let pass (two different lengths, a coding it does not
    // read): that body cannot be read.
    m_body = std::make_unique<Body>();
    http::request_parser<http::string_body>& parser = m_body->parser;
    parser.header_limit(static_cast<std::uint32_t>(head_size));
    parser.body_limit(boost::none);  // the declared length was judged above
    parser.eager(false);
    boost::beast::error_code error;
    const std::size_t used = parser.put(boost::asio::buffer(head.data(), head.size()), error);
    if (error || used != head.size() || !parser.is_header_done()) {
        return answer(too_large_reply());
    }
    parser.body_limit(MAX_REQUEST_BYTES);
    parser.eager(true);
    std::string rest = m_head.substr(head_size);
    m_head = {};
    ReadStep step = read_body(rest);
    if (step.kind == ReadStep::Kind::need_more && m_expects_continue) {
        m_expects_continue = false;
        step.kind = ReadStep::Kind::send_continue;
    }
    return step;
}

ReadStep RequestReader::read_body(std::string_view bytes) {
    http::request_parser<http::string_body>& parser = m_body->parser;
    std::string& pending = m_body->pending;
    pending.append(bytes);
    std::size_t taken = 0;
    while (!parser.is_done()) {
        boost::beast::error_code error;
        const std::size_t used = parser.put(boost::asio::buffer(pending.data() + taken, pending.size() - taken), error);
        taken += used;
        if (error == http::error::need_more) {
            break;
        }
        if (error) {
            return answer(too_large_reply());  // over the limit, or chunks that cannot be read
        }
        if (used == 0) {
            break;
        }
    }
    pending.erase(0, taken);
    if (!parser.is_done()) {
        return {};
    }
    return {ReadStep::Kind::body, {}, parser.release().body()};
}

}  // namespace penrook::mcp
