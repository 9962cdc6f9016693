// Builds core call packets for tests and benchmarks: the 4-byte little-endian
// header length, the JSON header, then the buffers.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "core/wire/core_packet.hpp"

namespace penrook::core::testing {

// A packet whose length field announces declared_length, whatever follows.
inline std::string packet_with_length(std::uint32_t declared_length, std::string_view rest) {
    std::string packet(4, '\0');
    for (std::size_t i = 0; i < 4; ++i)
        packet[i] = static_cast<char>((declared_length >> (8 * i)) & 0xFF);
    packet.append(rest);
    return packet;
}

// A packet with this header text and these bytes after it.
inline std::string packet(std::string_view header, std::string_view tail = {}) {
    std::string bytes = packet_with_length(static_cast<std::uint32_t>(header.size()), header);
    bytes.append(tail);
    return bytes;
}

// A number as the page's JSON text writes it: shortest round-trip form, and
// null for NaN and the infinities.
inline std::string json_number(double value) {
    if (!std::isfinite(value))
        return "null";
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// The packet the page sends for a call: {"op","args","lengths"}, then buffers.
inline std::string call_packet(std::string_view op, std::span<const double> args,
                               std::span<const std::string> buffers = {}) {
    std::string header = "{\"op\":\"";
    header.append(op);
    header += "\",\"args\":[";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0)
            header += ',';
        header += json_number(args[i]);
    }
    header += "],\"lengths\":[";
    std::string tail;
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        if (i > 0)
            header += ',';
        header += std::to_string(buffers[i].size());
        tail += buffers[i];
    }
    header += "]}";
    return packet(header, tail);
}

inline std::string call_packet(std::string_view op, std::initializer_list<double> args) {
    return call_packet(op, std::span<const double>(args.begin(), args.size()));
}

// The float an answer carries.
inline double answer_value(const CoreAnswer& answer) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < answer.size(); ++i)
        bits |= std::uint64_t{answer[i]} << (8 * i);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace penrook::core::testing
