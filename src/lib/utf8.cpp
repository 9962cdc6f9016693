/*
 * Checks and repairs UTF-8 with one shared decoder. Both public functions walk the text from
 * sequence to sequence by the length valid_sequence_length gives, and differ only in what they do
 * at 0: one stops, the other replaces a byte and goes on.
 */
#include "lib/utf8.hpp"

#include <cstdint>

namespace penrook {
namespace {

// Length of the valid UTF-8 sequence starting at text[i], or 0.
std::size_t valid_sequence_length(std::string_view text, std::size_t i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
        return 1;
    }
    std::size_t extra = 0;
    std::uint32_t code = 0;
    if ((byte & 0xE0) == 0xC0) {
        extra = 1;
        code = byte & 0x1F;
    } else if ((byte & 0xF0) == 0xE0) {
        extra = 2;
        code = byte & 0x0F;
    } else if ((byte & 0xF8) == 0xF0) {
        extra = 3;
        code = byte & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid: three bytes are needed from i, so i +
    // 2 must still be an index.
    if (i + extra >= text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k <= extra; ++k) {
        auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        code = (code << 6) | (next & 0x3F);
    }
    // Indexed by extra, this refuses overlong forms: C0 80 decodes to 0, below 0x80. Surrogates
    // and values past 0x10FFFF fail as well.
    static constexpr std::uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (code < smallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return extra + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = valid_sequence_length(text, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string to_valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = valid_sequence_length(text, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // Moves one byte only, so valid text after a broken start survives: E2 82 41 becomes
            // two replacements and "A".
            ++i;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

}  // namespace penrook
