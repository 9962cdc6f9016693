// What the local HTTP endpoint answers, apart from the HTTP server itself:
// the checks a request passes before any of its body is read, and the
// answer to a body once read. Kept free of the server library so that the
// rules read in one place.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mcp/transports.hpp"

namespace penrook::mcp {

inline constexpr std::string_view TEXT_CONTENT_TYPE = "text/plain; charset=UTF-8";
inline constexpr std::string_view JSON_CONTENT_TYPE = "application/json";

// What one client may cost the endpoint. A request's head (its request line
// and headers) and its body must arrive within `request_deadline` of the
// connection's start; the answer must be taken within `write_deadline`.
// Beyond `max_connections` the oldest connection still sending its request
// is dropped for the new one, so that the listener always accepts.
struct HttpLimits {
    std::size_t max_head_bytes = 32 * 1024;
    std::size_t max_header_fields = 100;
    std::size_t max_connections = 64;
    std::chrono::milliseconds request_deadline{10'000};
    std::chrono::milliseconds write_deadline{30'000};
    // After an answer the rest of what the client sends is read and dropped
    // for this long, so that closing does not reset the answer away.
    std::chrono::milliseconds linger{2'000};
};

struct HttpReply {
    int status = 200;
    std::string content_type;  // empty: the reply has no body
    std::string body;
    bool allow_post = false;  // a 405 names the one method served

    bool operator==(const HttpReply&) const = default;
};

// The parts of a request the checks look at. A header is the first one of
// its name, or nullopt when the request has none.
struct RequestHead {
    std::string_view method;
    std::string_view target;  // as sent, query included
    std::optional<std::string_view> host;
    std::optional<std::string_view> origin;
};

// Header names, and a few values such as "chunked", compare this way.
bool is_ascii_case_equal(std::string_view a, std::string_view b);

// Host, Origin, path and method, in that order; nullopt: the request may go
// on to its body.
std::optional<HttpReply> check_request_head(std::uint16_t port, const RequestHead& head);

// The body's size as its headers declare it, for refusing before reading.
struct DeclaredBody {
    std::optional<std::string_view> transfer_encoding;  // the first of each
    std::optional<std::string_view> content_length;
};
enum class BodyPlan { empty, read, too_large };
BodyPlan plan_body(const DeclaredBody& declared);

// Answer to a body larger than MAX_REQUEST_BYTES, or one that could not be read.
HttpReply too_large_reply();
// Answers of the server's own limits, outside the endpoint's rules: a head
// that is not HTTP/1.1 as sent by a client, a head over the limits, no room
// for another connection, a handler that cannot be reached.
HttpReply bad_request_reply();
HttpReply head_too_large_reply();
HttpReply busy_reply();
HttpReply closing_reply();

// Parses the body and hands it to the handler: 200 with the response as
// compact JSON (a parse error included), or 202 when there is no response.
HttpReply answer_body(const MessageHandler& handler, std::string_view body);

}  // namespace penrook::mcp
