/*
 * Turns one binary call packet into an eight-byte answer or an error message. The length prefix
 * bounds a JSON header; the header supplies the name, the arguments and the sizes that cut the
 * remaining bytes into buffers, and run_core_operation does the work. Buffers are views into the
 * packet, not copies. The order of the checks decides which message a packet with several faults
 * gets.
 */
#include "core/wire/core_packet.hpp"

#include <bit>
#include <cmath>

#include "core/native/core_operations.hpp"
#include "core/wire/json_reader.hpp"

namespace penrook::core {

namespace {

constexpr std::string_view INVALID_SIZE = "Invalid packet size";
constexpr std::string_view INVALID_HEADER = "Invalid packet header";
constexpr std::string_view MISSING_OPERATION = "Missing operation";
constexpr std::string_view MISSING_ARGUMENTS = "Missing arguments";
constexpr std::string_view NON_FINITE_ARGUMENTS = "Arguments must be finite numbers";
constexpr std::string_view MISSING_LENGTHS = "Missing buffer lengths";
constexpr std::string_view TOO_MANY = "Too many arguments or buffers";
constexpr std::string_view INVALID_LENGTH = "Invalid buffer length";
constexpr std::string_view TRUNCATED = "Truncated buffer";
constexpr std::string_view UNEXPECTED_DATA = "Unexpected packet data";

constexpr std::size_t LENGTH_PREFIX_BYTES = 4;

std::unexpected<std::string> failure(std::string_view message) {
    return std::unexpected(std::string(message));
}

// The caller must supply four bytes, which MIN_PACKET_BYTES ensures. The bytes 2C 01 00 00 give
// 300.
std::uint32_t read_u32_le(std::string_view bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= std::uint32_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
    return value;
}

// Lowest byte first on any host: 1.0 becomes six zero bytes, then F0 3F.
CoreAnswer encode_le(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    CoreAnswer answer{};
    for (std::size_t i = 0; i < answer.size(); ++i)
        answer[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    return answer;
}

}  // namespace

std::expected<CoreAnswer, std::string> runCorePacket(std::string_view packet) {
    if (packet.size() < MIN_PACKET_BYTES || packet.size() > MAX_PACKET_BYTES)
        return failure(INVALID_SIZE);

    const std::size_t header_length = read_u32_le(packet);
    // The subtraction can't wrap, because the packet has at least four bytes by now. A zero length
    // passes and fails in the JSON parser instead.
    if (header_length > MAX_HEADER_BYTES || header_length > packet.size() - LENGTH_PREFIX_BYTES) {
        return failure(INVALID_HEADER);
    }

    // The values read below refer back to this document, so it has to stay alive until the call
    // has run.
    const auto document = json::parse(packet.substr(LENGTH_PREFIX_BYTES, header_length));
    if (!document)
        return std::unexpected(document.error());
    const json::Value header = document->root();

    const auto op = header.find("op");  // nothing is found in a non-object
    if (!op || !op->is_string())
        return failure(MISSING_OPERATION);

    const auto args = header.find("args");
    if (!args || !args->is_array())
        return failure(MISSING_ARGUMENTS);
    // The reader turns a literal such as 1e999 into infinity rather than failing, so it is refused
    // here.
    for (const json::Value argument : args->elements()) {
        if (!argument.is_number() || !std::isfinite(argument.number()))
            return failure(NON_FINITE_ARGUMENTS);
    }

    const auto lengths = header.find("lengths");
    if (!lengths || !lengths->is_array())
        return failure(MISSING_LENGTHS);

    // Counts come before the name, so an oversized call fails alike for every name.
    if (args->size() > MAX_CORE_ARGS || lengths->size() > MAX_CORE_BUFFERS)
        return failure(TOO_MANY);

    // Fixed arrays suffice because the counts were checked above; moving that check below the
    // loops would let them write past the end.
    std::array<std::string_view, MAX_CORE_BUFFERS> buffers{};
    std::size_t buffer_count = 0;
    std::size_t offset = LENGTH_PREFIX_BYTES + header_length;
    for (const json::Value length : lengths->elements()) {
        // "-0" is an integer literal of value zero and is taken as 0.
        if (!length.is_integer_literal() || length.number() < 0)
            return failure(INVALID_LENGTH);
        // Compared as doubles before the cast, since converting a double too large for size_t is
        // undefined.
        if (length.number() > static_cast<double>(packet.size() - offset))
            return failure(TRUNCATED);
        const auto size = static_cast<std::size_t>(length.number());
        // In a 100-byte packet with a 40-byte header, lengths 24 and 32 cover bytes 44 to 67 and
        // 68 to 99.
        buffers[buffer_count++] = packet.substr(offset, size);
        offset += size;
    }
    // The lengths must use up the packet exactly; a single leftover byte is an error.
    if (offset != packet.size())
        return failure(UNEXPECTED_DATA);

    std::array<double, MAX_CORE_ARGS> values{};
    std::size_t value_count = 0;
    for (const json::Value argument : args->elements())
        values[value_count++] = argument.number();

    // Names with escapes are rare enough to pay for decoding.
    std::string decoded_name;
    // name may end up viewing decoded_name, which is why that string is declared outside the if.
    std::string_view name = op->raw_string();
    if (op->has_escapes()) {
        decoded_name = op->decoded();
        name = decoded_name;
    }

    const auto result = run_core_operation(name, std::span<const double>(values.data(), value_count),
                                           std::span<const std::string_view>(buffers.data(), buffer_count));
    if (!result)
        return std::unexpected(result.error());
    return encode_le(*result);
}

}  // namespace penrook::core
