// The native core's call packet: a little-endian header length, a small JSON
// header naming the operation and its numeric arguments, then byte buffers.
// runCorePacket checks a packet in a fixed order and answers either the
// operation's 8-byte result or the first failure's message.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace penrook::core {

inline constexpr std::size_t MIN_PACKET_BYTES = 4;
inline constexpr std::size_t MAX_PACKET_BYTES = 536870912;
inline constexpr std::size_t MAX_HEADER_BYTES = 65536;
inline constexpr std::size_t MAX_CORE_ARGS = 32;
inline constexpr std::size_t MAX_CORE_BUFFERS = 4;

// One IEEE 754 double, little-endian.
using CoreAnswer = std::array<std::uint8_t, 8>;

std::expected<CoreAnswer, std::string> runCorePacket(std::string_view packet);

}  // namespace penrook::core
