// Reads one HTTP request of the local endpoint from the bytes a connection
// delivers, without touching the connection, so that every byte a client
// can send is judged here, by rules that read in one place.
//
// The head (request line and headers) is scanned as sent: lines end in
// CR LF and nothing else, field values are taken as they stand (only the
// blanks around them go), and the first Host and Origin are compared with
// the allowed values before anything else of the request is looked at. Only
// a request that passes goes on to the body, which the server library
// frames (plain or chunked) under MAX_REQUEST_BYTES.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "mcp/http_endpoint.hpp"

namespace penrook::mcp {

struct ReadStep {
    enum class Kind {
        need_more,      // feed the next bytes
        send_continue,  // the client waits for 100 Continue before its body
        answer,         // answer `reply` and read nothing more
        body,           // the request is whole: hand `body` to the handler
    };
    Kind kind = Kind::need_more;
    HttpReply reply;
    std::string body;
};

class RequestReader {
public:
    RequestReader(std::uint16_t port, const HttpLimits& limits);
    ~RequestReader();
    RequestReader(const RequestReader&) = delete;
    RequestReader& operator=(const RequestReader&) = delete;

    // Takes the next bytes the client sent. Once a step has been an answer
    // or a body, the reader is done and ignores whatever follows.
    ReadStep feed(std::string_view bytes);

    // Whether the head passed and the body is being read.
    bool reading_body() const { return m_body != nullptr; }

    // Bytes kept between calls: never more than the head limit plus what
    // one call brought, or the body so far.
    std::size_t buffered() const;

private:
    ReadStep read_head(std::string_view bytes);
    ReadStep read_body(std::string_view bytes);

    struct Body;
    const std::uint16_t m_port;
    const HttpLimits m_limits;
    std::string m_head;
    std::unique_ptr<Body> m_body;
    bool m_expects_continue = false;
    bool m_done = false;
};

}  // namespace penrook::mcp
