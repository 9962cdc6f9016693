/*
 * Converts bytes to padded base64 text and back, with one alphabet string behind both directions:
 * the encoder indexes it, and the decoder uses a table inverted from it at compile time. Decoding
 * first walks the whole text to check its bytes, find where the padding starts and compare the
 * lengths. Only then does it assemble bytes, so the second pass looks symbols up without checking
 * them again.
 */
#include "documents/base64.hpp"

#include <array>
#include <cstdint>

namespace penrook {
namespace {

constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t NOT_A_SYMBOL = 0xFF;

// Inverts ALPHABET, so the two directions cannot drift apart: 'A' gives 0 and '/' gives 63. Bytes
// outside it, '=' included, keep 0xFF, which no symbol value can reach.
constexpr std::array<std::uint8_t, 256> decoding_table() {
    std::array<std::uint8_t, 256> table{};
    table.fill(NOT_A_SYMBOL);
    for (std::size_t i = 0; i < ALPHABET.size(); ++i) {
        table[static_cast<unsigned char>(ALPHABET[i])] = static_cast<std::uint8_t>(i);
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> DECODING = decoding_table();

std::string symbol_fault(const char* what, unsigned char byte, std::size_t offset) {
    return std::string(what) + " " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string text;
    // Three bytes, or a shorter last group, take four symbols: 4 bytes need (4 + 2) / 3 * 4 = 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The casts keep bytes from 0x80 up from being sign-extended over their neighbours. "Man"
        // becomes 0x4D616E, which splits into 19, 22, 5 and 46: "TWFu".
        std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16 |
                              static_cast<unsigned char>(bytes[i + 1]) << 8 | static_cast<unsigned char>(bytes[i + 2]);
        text += ALPHABET[group >> 18 & 63];
        text += ALPHABET[group >> 12 & 63];
        text += ALPHABET[group >> 6 & 63];
        text += ALPHABET[group & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        // The missing bytes count as zero bits: "M" gives 19 and 16, so "TQ==".
        std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        text += ALPHABET[group >> 18 & 63];
        text += ALPHABET[group >> 12 & 63];
        text += "==";
    } else if (rest == 2) {
        std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1])
                                                                               << 8;
        text += ALPHABET[group >> 18 & 63];
        text += ALPHABET[group >> 12 & 63];
        text += ALPHABET[group >> 6 & 63];
        text += '=';
    }
    return text;
}

std::expected<std::string, std::string> base64_decode(std::string_view text) {
    // The symbols end where the padding begins; anything but padding after
    // that, or a byte outside the alphabet, is reported where it stands.
    std::size_t symbols = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '=') {
            // The full text size stands for "no padding seen yet", since it can never be an index;
            // only the first '=' replaces it.
            if (symbols == text.size()) {
                symbols = i;
            }
            continue;
        }
        if (symbols != text.size()) {
            // Padding followed by more symbols: the padding is misplaced.
            return std::unexpected(symbol_fault("Invalid symbol", '=', symbols));
        }
        if (DECODING[byte] == NOT_A_SYMBOL) {
            return std::unexpected(symbol_fault("Invalid symbol", byte, i));
        }
    }
    std::size_t padding = text.size() - symbols;
    std::size_t tail = symbols % 4;
    // One symbol carries six bits, too few for a byte, so no amount of padding can complete it.
    if (tail == 1) {
        return std::unexpected(std::string("Invalid input length."));
    }
    // Two leftover symbols need "==" and three need "=". "TQ=" is refused here; empty text passes
    // and decodes to no bytes.
    std::size_t expected_padding = tail == 0 ? 0 : 4 - tail;
    if (padding != expected_padding) {
        return std::unexpected(std::string("Invalid padding."));
    }

    std::string bytes;
    bytes.reserve(symbols / 4 * 3 + 2);
    std::size_t i = 0;
    for (; i + 4 <= symbols; i += 4) {
        std::uint32_t group = DECODING[static_cast<unsigned char>(text[i])] << 18 |
                              DECODING[static_cast<unsigned char>(text[i + 1])] << 12 |
                              DECODING[static_cast<unsigned char>(text[i + 2])] << 6 |
                              DECODING[static_cast<unsigned char>(text[i + 3])];
        bytes += static_cast<char>(group >> 16 & 0xFF);
        bytes += static_cast<char>(group >> 8 & 0xFF);
        bytes += static_cast<char>(group & 0xFF);
    }
    if (tail != 0) {
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < tail; ++k) {
            group |= static_cast<std::uint32_t>(DECODING[static_cast<unsigned char>(text[i + k])]) << (18 - 6 * k);
        }
        // The last symbol's bits beyond the final byte must be zero, so that
        // each byte string has exactly one encoding.
        std::uint32_t unused_bits = tail == 2 ? 0xFFFF : 0xFF;
        // "TQ==" gives 0x4D0000, whose low 16 bits are clear. "TR==" would give the same byte but
        // leaves 0x4D1000, so its 'R' is reported at offset 1.
        if ((group & unused_bits) != 0) {
            std::size_t last = i + tail - 1;
            return std::unexpected(symbol_fault("Invalid last symbol", static_cast<unsigned char>(text[last]), last));
        }
        bytes += static_cast<char>(group >> 16 & 0xFF);
        if (tail == 3) {
            bytes += static_cast<char>(group >> 8 & 0xFF);
        }
    }
    return bytes;
}

}  // namespace penrook
