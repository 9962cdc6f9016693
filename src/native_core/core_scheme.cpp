#include "native_core/core_scheme.hpp"

#include <algorithm>
#include <string_view>

#include "core/wire/core_packet.hpp"

namespace penrook::native_core {

namespace {

constexpr std::string_view CALL_ROUTE = "/call";
constexpr std::string_view UNTRUSTED_ORIGIN = "Untrusted core origin";
constexpr std::string_view UNKNOWN_ROUTE = "Unknown core route";
constexpr std::string_view POST_REQUIRED = "POST required";

// Visible ASCII (space included) and tabs: the bytes a header value may
// hold as text. Anything else cannot be one of our own origins anyway.
bool is_header_text(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= 0x20 && byte < 0x7F);
    });
}

bool is_trusted(const std::string* origin, std::span<const std::string> trusted_origins) {
    if (origin == nullptr || !is_header_text(*origin))
        return false;
    return std::find(trusted_origins.begin(), trusted_origins.end(), *origin) != trusted_origins.end();
}

platform::SchemeResponse respond(int status, std::string_view body, const std::string* echoed_origin) {
    platform::SchemeResponse response;
    response.status = status;
    response.headers.reserve(echoed_origin != nullptr ? 5 : 2);
    response.headers.emplace_back("Content-Type", "application/octet-stream");
    response.headers.emplace_back("Cache-Control", "no-store");
    if (echoed_origin != nullptr) {
        response.headers.emplace_back("Access-Control-Allow-Origin", *echoed_origin);
        response.headers.emplace_back("Access-Control-Allow-Methods", "POST, OPTIONS");
        response.headers.emplace_back("Access-Control-Allow-Headers", "content-type");
    }
    response.body.assign(body);
    return response;
}

}  // namespace

platform::SchemeResponse handleCoreRequest(const platform::SchemeRequest& request,
                                           std::span<const std::string> trusted_origins) {
    // The origin is checked before anything else so that a foreign page
    // learns nothing, not even which routes exist.
    const std::string* origin = platform::find_header(request.headers, "Origin");
    if (!is_trusted(origin, trusted_origins))
        return respond(403, UNTRUSTED_ORIGIN, nullptr);

    // An empty path is "/", which is not the call route either.
    std::string_view path = request.path;
    path = path.substr(0, path.find('?'));
    if (path != CALL_ROUTE)
        return respond(404, UNKNOWN_ROUTE, origin);

    if (request.method == "OPTIONS")
        return respond(204, {}, origin);
    if (request.method != "POST")
        return respond(405, POST_REQUIRED, origin);

    const auto answer = core::runCorePacket(request.body);
    if (!answer)
        return respond(400, answer.error(), origin);
    const std::string_view bytes(reinterpret_cast<const char*>(answer->data()), answer->size());
    return respond(200, bytes, origin);
}

}  // namespace penrook::native_core
