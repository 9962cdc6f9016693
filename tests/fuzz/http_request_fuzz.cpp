// libFuzzer target: arbitrary bytes as what a client sends the local HTTP
// endpoint, through the request reader with small limits so that every
// limit is reached. Besides the sanitizers' own checks, it traps when the
// same bytes read differently cut into other pieces, when a refusal is not
// one of the endpoint's answers, when the reader keeps more than its
// limits allow, or when a request reaches the handler without an allowed
// Host in it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mcp/http_request.hpp"

namespace {

using penrook::mcp::HttpLimits;
using penrook::mcp::ReadStep;
using penrook::mcp::RequestReader;

constexpr std::uint16_t PORT = 47817;

HttpLimits small_limits() {
    HttpLimits limits;
    limits.max_head_bytes = 512;
    limits.max_header_fields = 8;
    return limits;
}

struct Outcome {
    ReadStep::Kind kind = ReadStep::Kind::need_more;
    int status = 0;
    std::string body;
};

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Feeds `text` in pieces whose sizes cycle through `sizes`.
Outcome read_in_pieces(std::string_view text, std::string_view sizes) {
    const HttpLimits limits = small_limits();
    RequestReader reader(PORT, limits);
    std::size_t turn = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t piece =
            sizes.empty() ? text.size() : 1 + static_cast<unsigned char>(sizes[turn++ % sizes.size()]) % 64;
        const std::string_view bytes = text.substr(at, piece);
        at += bytes.size();
        ReadStep step = reader.feed(bytes);
        if (step.kind == ReadStep::Kind::answer || step.kind == ReadStep::Kind::body) {
            require(reader.buffered() == 0);
            return {step.kind, step.kind == ReadStep::Kind::answer ? step.reply.status : 0, std::move(step.body)};
        }
        if (!reader.reading_body()) {
            require(reader.buffered() <= limits.max_head_bytes + bytes.size());
        }
    }
    return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    // The first bytes say how to cut the rest.
    const std::size_t cuts = data[0] % 8;
    if (size < 1 + cuts) {
        return 0;
    }
    const std::string_view sizes(reinterpret_cast<const char*>(data + 1), cuts);
    const std::string_view text(reinterpret_cast<const char*>(data + 1 + cuts), size - 1 - cuts);

    const Outcome whole = read_in_pieces(text, {});
    const Outcome cut = read_in_pieces(text, sizes.empty() ? std::string_view("\x01") : sizes);
    require(whole.kind == cut.kind && whole.status == cut.status && whole.body == cut.body);

    switch (whole.kind) {
        case ReadStep::Kind::answer:
            require(whole.status == 400 || whole.status == 403 || whole.status == 404 || whole.status == 405 ||
                    whole.status == 413 || whole.status == 431);
            break;
        case ReadStep::Kind::body:
            require(whole.body.size() <= text.size());
            require(text.find("127.0.0.1:47817") != std::string_view::npos ||
                    text.find("localhost:47817") != std::string_view::npos);
            break;
        default:
            break;
    }
    return 0;
}
