// Every rule of the core call packet, in the order the reader applies them:
// one table of packets and the answer or message each must produce.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#if defined(__unix__)
#include <sys/mman.h>
#endif

#include "core/wire/core_packet.hpp"
#include "tests/core/core_packet_builder.hpp"

namespace penrook::core {
namespace {

using testing::call_packet;
using testing::packet;
using testing::packet_with_length;

// One row of the table: the complete packet bytes and the single result they must lead to. Either
// value or message counts, and succeeds says which. The answers and fails helpers fill the fields
// by position, so the order here has to match their return statements.
struct PacketCase {
    // Also used as the last part of the GoogleTest test name, so it must be unique in the table
    // and hold just letters, digits and underscores.
    std::string name;
    // Includes the 4-byte length prefix. The text may hold NUL bytes, so its size, not a
    // terminator, marks the end.
    std::string packet;
    bool succeeds;
    double value;         // when it succeeds
    std::string message;  // when it fails
};

// Test names stand for the rows in failure reports.
void PrintTo(const PacketCase& row, std::ostream* out) {
    *out << row.name;
}

// Row for a packet that must be answered. The message stays empty because the test reads it just
// for failing rows.
PacketCase answers(std::string name, std::string bytes, double value) {
    return {std::move(name), std::move(bytes), true, value, {}};
}

// Row for a packet that must be refused with exactly this message. The 0.0 is a filler that the
// test doesn't compare.
PacketCase fails(std::string name, std::string bytes, std::string message) {
    return {std::move(name), std::move(bytes), false, 0.0, std::move(message)};
}

// {"op":op,"args":[args],"lengths":[lengths]} written out by hand.
std::string header(std::string_view op, std::string_view args, std::string_view lengths) {
    return "{\"op\":\"" + std::string(op) + "\",\"args\":[" + std::string(args) + "],\"lengths\":[" +
           std::string(lengths) + "]}";
}

// A comma-separated list for header: ones(3) is "1,1,1" and ones(0) is empty. The rows use 32 and
// 33 to stand on either side of the argument limit: 33 is refused as too many, while 32 gets as
// far as the operation's own count check.
std::string ones(std::size_t count) {
    std::string list;
    for (std::size_t i = 0; i < count; ++i)
        list += i == 0 ? "1" : ",1";
    return list;
}

// For example, depth 2 gives "[[]]". The opening brackets come first on one line, so the bracket
// that opens level n is at column n. That is why 129 levels must fail at column 129, whereas 128
// levels parse and fail later for not being an object.
std::string nested_arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// 25.4 mm is 96 px: the answer of a good mm_to_px call.
const std::string MM = header("mm_to_px", "25.4", "");

std::vector<PacketCase> packet_cases() {
    // Spaces after the JSON value are allowed, so they can bring a good header to exactly 65536
    // bytes without changing its answer. MM has 44 bytes, which leaves 65492 spaces. Together with
    // the 65537-byte row this fixes the limit from both sides.
    std::string padded_header = MM + std::string(65536 - MM.size(), ' ');
    return {
        // Packet size and header length.
        fails("Empty", "", "Invalid packet size"),
        fails("ThreeBytes", std::string(3, '\0'), "Invalid packet size"),
        fails("FourBytesEmptyHeader", std::string(4, '\0'), "Unexpected end of input at line 1 column 1"),
        fails("HeaderLongerThanLimit", packet_with_length(65537, std::string(65537, ' ')), "Invalid packet header"),
        fails("HeaderLongerThanPacket", packet_with_length(10, "12345678"), "Invalid packet header"),
        fails("HeaderLengthAllOnes", packet_with_length(0xFFFFFFFF, MM), "Invalid packet header"),
        answers("HeaderOfExactlyLimit", packet(padded_header), 96),
        answers("Good", packet(MM), 96),

        // JSON faults, with their positions.
        fails("UnclosedObject", packet("{"), "Unexpected end of input at line 1 column 2"),
        fails("WhitespaceOnly", packet(" \t\r\n  "), "Unexpected end of input at line 2 column 3"),
        fails("MissingColon", packet(R"({"op" "x"})"), "Expected ':' after object key at line 1 column 7"),
        fails("TrailingCommaInObject", packet(R"({"op":"x",})"), "Expected string for object key at line 1 column 11"),
        fails("UnquotedKey", packet(R"({op:1})"), "Expected string for object key at line 1 column 2"),
        fails("BadValue", packet(R"({"op":x})"), "Unexpected character at line 1 column 7"),
        fails("TrailingCommaInArray", packet(R"({"args":[1,]})"), "Unexpected character at line 1 column 12"),
        fails("MissingArrayComma", packet("[1 2]"), "Expected ',' or ']' after array element at line 1 column 4"),
        fails("MissingMemberComma", packet(R"({"a":1 "b":2})"),
              "Expected ',' or '}' after object member at line 1 column 8"),
        fails("BrokenLiteralOnSecondLine", packet("{\n  \"op\": tru\n}"), "Unexpected character at line 2 column 12"),
        fails("CutLiteral", packet("[fals"), "Unexpected end of input at line 1 column 6"),
        fails("TwoValues", packet("{}{}"), "Unexpected data after value at line 1 column 3"),
        fails("TrailingText", packet("{} x"), "Unexpected data after value at line 1 column 4"),
        fails("LeadingZero", packet("[01]"), "Invalid number at line 1 column 3"),
        fails("LoneMinus", packet("[-]"), "Invalid number at line 1 column 3"),
        fails("EmptyFraction", packet("[1.]"), "Invalid number at line 1 column 4"),
        fails("EmptyExponent", packet("[1e+]"), "Invalid number at line 1 column 5"),
        fails("CutNumber", packet("[1.5e"), "Unexpected end of input at line 1 column 6"),
        fails("LeadingDot", packet("[.5]"), "Unexpected character at line 1 column 2"),
        fails("LeadingPlus", packet("[+1]"), "Unexpected character at line 1 column 2"),
        fails("TabInString", packet("{\"op\":\"a\tb\"}"), "Control character in string at line 1 column 9"),
        fails("UnknownEscape", packet(R"({"op":"\x"})"), "Invalid escape in string at line 1 column 9"),
        fails("BadHexEscape", packet(R"({"op":"\u12G4"})"), "Invalid Unicode escape at line 1 column 12"),
        fails("LoneHighSurrogate", packet(R"(["ab\uD800"])"),
              "Unpaired surrogate in Unicode escape at line 1 column 5"),
        fails("LoneLowSurrogate", packet(R"(["\uDC00\uD800"])"),
              "Unpaired surrogate in Unicode escape at line 1 column 3"),
        fails("UnclosedString", packet(R"({"op":"mm)"), "Unexpected end of input at line 1 column 10"),
        fails("InvalidUtf8", packet("[\"a\xC3\x28\"]"), "Invalid UTF-8 in string at line 1 column 4"),
        fails("OverlongUtf8", packet("[\"\xC0\xAF\"]"), "Invalid UTF-8 in string at line 1 column 3"),
        fails("EncodedSurrogate", packet("[\"\xED\xA0\x80\"]"), "Invalid UTF-8 in string at line 1 column 3"),
        fails("ByteOrderMark", packet("\xEF\xBB\xBF{}"), "Unexpected character at line 1 column 1"),
        // Columns count characters, not bytes: "é" is two bytes and one column.
        fails("ColumnsCountCharacters", packet("{\"op\":\"\xC3\xA9\",x}"),
              "Expected string for object key at line 1 column 11"),
        fails("NestedTooDeep", packet(nested_arrays(129)), "Nesting deeper than 128 levels at line 1 column 129"),
        fails("NestedToLimit", packet(nested_arrays(128)), "Missing operation"),
        answers("SurroundingWhitespace", packet(" \t\r\n" + MM + "\r\n\t "), 96),
        answers(
            "OtherFieldsIgnored",
            packet(R"({"x":{"y":[true,false,null,"\u00e9\ud83d\ude00"]},"op":"mm_to_px","args":[25.4],"lengths":[]})"),
            96),
        answers("DuplicateKeyTakesLast", packet(R"({"op":"page_at","op":"mm_to_px","args":[25.4],"lengths":[]})"), 96),
        answers("EscapedName", packet(header("mm\\u005fto_px", "25.4", "")), 96),

        // Numbers are read as floats, however they are written.
        // (view_columns in the horizontal view answers its first argument.)
        answers("FractionArgument", packet(header("view_columns", "0.1,1,0,1", "")), 0.1),
        answers("ExponentArgument", packet(header("view_columns", "2.5e1,1,0,1", "")), 25),
        answers("NegativeExponentArgument", packet(header("view_columns", "250E-1,1,0,1", "")), 25),
        answers("LongIntegerArgument", packet(header("view_columns", "10000000000000000000,1,0,1", "")), 1e19),
        answers("LargestFloatArgument", packet(header("view_columns", "1.7976931348623157e308,1,0,1", "")),
                1.7976931348623157e308),
        answers("UnderflowReadsAsZero", packet(header("view_x", "1e-400,1,1", "")), 0),

        // Required fields, in order.
        fails("HeaderNotObject", packet("[]"), "Missing operation"),
        fails("EmptyObject", packet("{}"), "Missing operation"),
        fails("OperationNotString", packet(R"({"op":1,"args":[],"lengths":[]})"), "Missing operation"),
        fails("NoArguments", packet(R"({"op":"mm_to_px","lengths":[]})"), "Missing arguments"),
        fails("ArgumentsNotArray", packet(R"({"op":"mm_to_px","args":{},"lengths":[]})"), "Missing arguments"),
        fails("NullArgument", packet(header("mm_to_px", "null", "")), "Arguments must be finite numbers"),
        fails("StringArgument", packet(header("mm_to_px", "\"1\"", "")), "Arguments must be finite numbers"),
        fails("BooleanArgument", packet(header("mm_to_px", "true", "")), "Arguments must be finite numbers"),
        fails("OverflowingArgument", packet(header("mm_to_px", "-1e400", "")), "Arguments must be finite numbers"),
        fails("BadArgumentBeforeMissingLengths", packet(R"({"op":"mm_to_px","args":[null]})"),
              "Arguments must be finite numbers"),
        fails("NoLengths", packet(R"({"op":"mm_to_px","args":[1]})"), "Missing buffer lengths"),
        fails("LengthsNotArray", packet(R"({"op":"mm_to_px","args":[1],"lengths":3})"), "Missing buffer lengths"),

        // Counts are checked before lengths and before the name.
        fails("TooManyArguments", packet(header("mm_to_px", ones(33), "")), "Too many arguments or buffers"),
        fails("TooManyArgumentsUnknownName", packet(header("no_such_op", ones(33), "")),
              "Too many arguments or buffers"),
        fails("TooManyLengths", packet(header("no_such_op", "1", "0,0,0,0,0")), "Too many arguments or buffers"),
        fails("TooManyInvalidLengths", packet(header("mm_to_px", "1", "-1,-1,-1,-1,-1")),
              "Too many arguments or buffers"),
        fails("NullAmongTooManyArguments", packet(header("mm_to_px", ones(32) + ",null", "")),
              "Arguments must be finite numbers"),
        fails("MostArguments", packet(header("mm_to_px", ones(32), "")), "Wrong argument or buffer count"),
        fails("MostBuffers", packet(header("mm_to_px", "1", "1,1,1,1"), "abcd"), "Wrong argument or buffer count"),

        // Buffer lengths: non-negative integers without fraction or exponent.
        fails("FractionalLength", packet(header("mm_to_px", "1", "1.0"), "a"), "Invalid buffer length"),
        fails("ExponentLength", packet(header("mm_to_px", "1", "1e0"), "a"), "Invalid buffer length"),
        fails("NegativeLength", packet(header("mm_to_px", "1", "-1")), "Invalid buffer length"),
        fails("HalfLength", packet(header("mm_to_px", "1", "0.5")), "Invalid buffer length"),
        fails("StringLength", packet(header("mm_to_px", "1", "\"1\""), "a"), "Invalid buffer length"),
        fails("NullLength", packet(header("mm_to_px", "1", "null")), "Invalid buffer length"),
        fails("NegativeZeroLengthIsZero", packet(header("mm_to_px", "1", "-0")), "Wrong argument or buffer count"),
        fails("ZeroLengthBuffer", packet(header("mm_to_px", "1", "0")), "Wrong argument or buffer count"),
        fails("TruncatedBuffer", packet(header("mm_to_px", "1", "3"), "ab"), "Truncated buffer"),
        fails("HugeLength", packet(header("mm_to_px", "1", "99999999999999999999"), "ab"), "Truncated buffer"),
        fails("SecondBufferTruncated", packet(header("mm_to_px", "1", "2,2"), "abc"), "Truncated buffer"),
        fails("TruncationBeforeLaterInvalidLength", packet(header("mm_to_px", "1", "5,-1"), "a"), "Truncated buffer"),
        fails("InvalidLengthAfterGoodOne", packet(header("mm_to_px", "1", "1,1.5"), "ab"), "Invalid buffer length"),
        fails("ByteAfterBuffers", packet(header("mm_to_px", "1", "2"), "abc"), "Unexpected packet data"),
        fails("ByteAfterHeader", packet(MM, "x"), "Unexpected packet data"),

        // The name is looked up exactly.
        fails("UnknownName", packet(header("no_such_op", "1", "")), "Unknown native core operation"),
        fails("NameInUpperCase", packet(header("MM_TO_PX", "25.4", "")), "Unknown native core operation"),
        fails("NameWithSpace", packet(header("mm_to_px ", "25.4", "")), "Unknown native core operation"),
        fails("EmptyName", packet(header("", "25.4", "")), "Unknown native core operation"),
    };
}

// Empty fixture; it only ties the PacketCase parameter type to the suite name that TEST_P and the
// instantiation share.
class CorePacket : public ::testing::TestWithParam<PacketCase> {};

// Runs once per row, so a failing packet doesn't stop the others from being tested.
TEST_P(CorePacket, AnswersOrFails) {
    const PacketCase& row = GetParam();
    const auto answer = runCorePacket(row.packet);
    if (row.succeeds) {
        // The text after << is evaluated only when the assertion fails, so error() is read here
        // only if there is no answer. ASSERT, unlike EXPECT, leaves the test before the next line
        // dereferences a missing answer.
        ASSERT_TRUE(answer.has_value()) << answer.error();
        // Exact comparison without a tolerance: 0.1 must arrive as the very same double. Zeros of
        // either sign compare equal, so the underflow row doesn't check the sign.
        EXPECT_EQ(testing::answer_value(*answer), row.value);
    } else {
        // The reverse case: the answer is decoded for the report only if the packet was wrongly
        // accepted.
        ASSERT_FALSE(answer.has_value()) << "answered " << testing::answer_value(*answer);
        EXPECT_EQ(answer.error(), row.message);
    }
}

// The lambda turns each row's name into the test name, as in
// Rules/CorePacket.AnswersOrFails/Empty, in place of a bare index. ValuesIn copies the rows, so
// the temporary vector may go away.
INSTANTIATE_TEST_SUITE_P(Rules, CorePacket, ::testing::ValuesIn(packet_cases()),
                         [](const auto& info) { return info.param.name; });

// Room for the largest packet and one byte more. Anonymous memory is mapped
// without touching it, so only the page holding the header is ever made real;
// a plain string of 512 MiB takes seconds to fill.
class LargeBuffer {
public:
    // Tries the mapping first and falls back to a filled string. Either way, size zero bytes are
    // ready for writing afterwards.
    explicit LargeBuffer(std::size_t size) : m_size(size) {
#if defined(__unix__)
        void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        // mmap reports failure with MAP_FAILED, which is not a null pointer. Leaving m_data null
        // in that case is what leads into the fallback below.
        if (memory != MAP_FAILED)
            m_data = static_cast<char*>(memory);
#endif
        // Reached with null where there is no mmap and where the mapping failed. The string then
        // owns the bytes and m_data merely points into it, so m_fallback must not be changed after
        // this.
        if (m_data == nullptr) {
            m_fallback.assign(size, '\0');
            m_data = m_fallback.data();
        }
    }
    ~LargeBuffer() {
#if defined(__unix__)
        // An empty fallback means that m_data came from mmap and has to be unmapped here.
        // Otherwise the string frees its own bytes, and unmapping them would be wrong.
        if (m_fallback.empty())
            munmap(m_data, m_size);
#endif
    }
    // A copy would hold the same mapping and unmap it a second time. Deleting the copies also
    // keeps the compiler from generating moves.
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;
    char* data() {
        return m_data;
    }

private:
    // Kept for munmap, which needs the length of the mapping.
    std::size_t m_size;
    char* m_data = nullptr;
    std::string m_fallback;
};

// The largest allowed packet and one byte more; too big for the table above.
TEST(CorePacketSize, LargestPacketIsReadAndOneMoreByteIsNot) {
    // The header contains the buffer length, and the buffer length depends on the header's size.
    // Nine placeholder digits break the circle by fixing the size, here 50 bytes, before the real
    // number is known.
    const std::size_t header_size = header("mm_to_px", "1", "000000000").size();
    // What remains after the prefix and the header. With a limit of 512 MiB, 536870912 - 4 - 50 =
    // 536870858, again nine digits.
    const std::string head = header("mm_to_px", "1", std::to_string(MAX_PACKET_BYTES - 4 - header_size));
    // Guards the placeholder: if the limit changes so that the length no longer has nine digits,
    // the sizes differ and the test stops here.
    ASSERT_EQ(head.size(), header_size);
    const std::string start = packet(head);
    LargeBuffer buffer(MAX_PACKET_BYTES + 1);
    // Writes just the prefix and header. The zero bytes already behind them serve as the announced
    // buffer.
    std::copy(start.begin(), start.end(), buffer.data());
    // mm_to_px takes no buffer, so this message is the sign of success: the count is compared only
    // after the size, the header and the buffer lengths have been accepted.
    EXPECT_EQ(runCorePacket(std::string_view(buffer.data(), MAX_PACKET_BYTES)).error(),
              "Wrong argument or buffer count");
    // The same bytes with one more at the end. The size check must come first, or the extra byte
    // would be reported as unexpected packet data.
    EXPECT_EQ(runCorePacket(std::string_view(buffer.data(), MAX_PACKET_BYTES + 1)).error(), "Invalid packet size");
}

// The answer is the float's 8 bytes in little-endian order.
TEST(CorePacketAnswer, IsLittleEndianDouble) {
    // These arguments make page_target answer -1, whose bytes are easy to write out.
    const auto answer = runCorePacket(packet(header("page_target", "0,10,100,50,-1", "")));
    ASSERT_TRUE(answer.has_value()) << answer.error();
    // -1.0 has the bit pattern 0xBFF0000000000000, so its lowest six bytes are zero, then come F0
    // and BF. Comparing the raw bytes checks the order without relying on answer_value, which
    // assumes it.
    const CoreAnswer minus_one{0, 0, 0, 0, 0, 0, 0xF0, 0xBF};
    EXPECT_EQ(*answer, minus_one);
}

}  // namespace
}  // namespace penrook::core
