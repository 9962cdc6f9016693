#include "mcp/http_endpoint.hpp"

#include "mcp/messages.hpp"

namespace penrook::mcp {
namespace {

HttpReply text_reply(int status, std::string text) {
    return {status, std::string(TEXT_CONTENT_TYPE), std::move(text)};
}

}  // namespace

bool is_ascii_case_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::optional<HttpReply> check_request_head(std::uint16_t port, const RequestHead& head) {
    // Checking Host keeps pages on other sites out by DNS rebinding; checking
    // Origin keeps them out when they post to the loopback address directly.
    const std::string suffix = ":" + std::to_string(port);
    if (!head.host || (*head.host != "127.0.0.1" + suffix && *head.host != "localhost" + suffix)) {
        return text_reply(403, "Forbidden host");
    }
    if (head.origin && *head.origin != "http://127.0.0.1" + suffix && *head.origin != "http://localhost" + suffix) {
        return text_reply(403, "Forbidden origin");
    }
    std::string_view path = head.target.substr(0, head.target.find('?'));
    if (path != "/mcp" && path != "/") {
        return text_reply(404, "Penrook's MCP endpoint is /mcp");
    }
    if (head.method != "POST") {
        HttpReply reply = text_reply(405, "POST JSON-RPC messages to /mcp");
        reply.allow_post = true;
        return reply;
    }
    return std::nullopt;
}

BodyPlan plan_body(const DeclaredBody& declared) {
    // The server reads chunks when Transfer-Encoding is exactly "chunked",
    // in any case; the reader counts them as they arrive.
    if (declared.transfer_encoding && is_ascii_case_equal(*declared.transfer_encoding, "chunked")) {
        return BodyPlan::read;
    }
    if (!declared.content_length) {
        return BodyPlan::empty;  // a request with neither header has no body
    }
    std::string_view digits = *declared.content_length;
    if (digits.empty()) {
        return BodyPlan::too_large;
    }
    std::size_t length = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return BodyPlan::too_large;  // a length that cannot be read leaves the body unreadable
        }
        length = length * 10 + static_cast<std::size_t>(c - '0');
        if (length > MAX_REQUEST_BYTES) {
            return BodyPlan::too_large;
        }
    }
    return length == 0 ? BodyPlan::empty : BodyPlan::read;
}

HttpReply too_large_reply() {
    return text_reply(413, "Request too large");
}

HttpReply bad_request_reply() {
    return text_reply(400, "Bad request");
}

HttpReply head_too_large_reply() {
    return text_reply(431, "Request header fields too large");
}

HttpReply busy_reply() {
    return text_reply(503, "Penrook is busy; try again");
}

HttpReply closing_reply() {
    return text_reply(503, "Penrook is closing");
}

HttpReply answer_body(const MessageHandler& handler, std::string_view body) {
    auto message = parse_message(body);
    std::optional<Json> response = message ? handler(*message) : parse_error(message.error());
    if (!response) {
        return {202, "", ""};
    }
    return {200, std::string(JSON_CONTENT_TYPE), to_compact_json(*response)};
}

}  // namespace penrook::mcp
