// libFuzzer target: arbitrary bytes as a core call packet, and the same bytes
// as JSON text for the header reader alone. Besides the sanitizers' own
// checks, it traps when an answer is not a finite float, when a failure has
// no message, or when the reader's document breaks its own invariants.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/wire/core_packet.hpp"
#include "core/wire/json_reader.hpp"

namespace {

using penrook::core::json::Kind;

bool valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (lead >= 0x80 && (lead < 0xC2 || lead > 0xF4))
            return false;
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += length;
    }
    return true;
}

void check_document(const penrook::core::json::Document& document) {
    const auto& nodes = document.nodes();
    if (nodes.empty() || nodes[0].end != nodes.size())
        __builtin_trap();
    for (std::uint32_t i = 0; i < nodes.size(); ++i) {
        const auto& node = nodes[i];
        if (node.end <= i || node.end > nodes.size())
            __builtin_trap();
        const penrook::core::json::Value value(document, i);
        if (node.kind == Kind::string && !valid_utf8(value.decoded()))
            __builtin_trap();
        if (node.kind == Kind::array || node.kind == Kind::object) {
            std::size_t count = 0;
            for (const auto element : value.elements()) {
                (void)element;
                ++count;
            }
            if (count != node.count)
                __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const auto answer = penrook::core::runCorePacket(bytes);
    if (answer) {
        double value = 0;
        std::memcpy(&value, answer->data(), sizeof value);  // little-endian machine
        if (!std::isfinite(value))
            __builtin_trap();
    } else if (answer.error().empty()) {
        __builtin_trap();
    }

    const auto document = penrook::core::json::parse(bytes);
    if (document)
        check_document(*document);
    return 0;
}
