// What the header reader makes of valid JSON: string decoding, number values
// and their integer marks, and walking containers. Faults are covered through
// packets in core_packet_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/wire/json_reader.hpp"

namespace penrook::core::json {
namespace {

// json is the string literal as it stands in the text, quotes included; decoded is its content as
// UTF-8 bytes.
struct StringCase {
    std::string name;
    std::string json;
    std::string decoded;
};

void PrintTo(const StringCase& row, std::ostream* out) {
    *out << row.name;
}

class JsonStrings : public ::testing::TestWithParam<StringCase> {};

// Checks decoding and direct comparison against the same expected bytes, so the two can't drift
// apart.
TEST_P(JsonStrings, Decode) {
    const auto document = parse(GetParam().json);
    ASSERT_TRUE(document.has_value()) << document.error();
    const Value value = document->root();
    ASSERT_TRUE(value.is_string());
    EXPECT_EQ(value.decoded(), GetParam().decoded);
    EXPECT_TRUE(value.equals(GetParam().decoded));
    // In a valid JSON string a backslash can only start an escape, so searching the source text
    // gives the expected flag without another column in the table.
    EXPECT_EQ(value.has_escapes(), GetParam().json.find('\\') != std::string::npos);
}

// The surrogate pair d83d de00 joins to U+1F600, which is F0 9F 98 80 in UTF-8. The row with the
// escaped NUL gives its length, 3, because building the string from a plain literal would stop at
// the NUL.
INSTANTIATE_TEST_SUITE_P(Table, JsonStrings,
                         ::testing::ValuesIn(std::vector<StringCase>{
                             {"Plain", R"("page_at")", "page_at"},
                             {"Empty", R"("")", ""},
                             {"ShortEscapes", R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
                             {"UnicodeEscapes", R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
                             {"SurrogatePair", R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
                             {"RawUtf8", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"",
                              "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
                             {"EscapedNul", R"("a\u0000b")", std::string("a\0b", 3)},
                         }),
                         [](const auto& info) { return info.param.name; });

// A number's text with both things the reader reports about it: its value and how it was written.
struct NumberCase {
    std::string name;
    std::string json;
    double value;
    // Depends on the spelling, not the value: "1.0" and "1e0" are false though both equal 1, and
    // 400 nines are true though they overflow to infinity.
    bool integer_literal;
};

void PrintTo(const NumberCase& row, std::ostream* out) {
    *out << row.name;
}

class JsonNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(JsonNumbers, Read) {
    const auto document = parse(GetParam().json);
    ASSERT_TRUE(document.has_value()) << document.error();
    const Value value = document->root();
    ASSERT_TRUE(value.is_number());
    EXPECT_EQ(value.number(), GetParam().value);
    // 0.0 == -0.0 holds, so the line above can't tell them apart. The sign is compared separately
    // for "-0" and for "-1e-400", which underflows to -0.0.
    EXPECT_EQ(std::signbit(value.number()), std::signbit(GetParam().value));
    EXPECT_EQ(value.is_integer_literal(), GetParam().integer_literal);
}

// Out-of-range numbers still parse here, to infinity or zero. The exponent alone doesn't decide
// that: 0.00000000001e319 is 1e308 and fits, while 0.001e312 is 1e309 and overflows.
INSTANTIATE_TEST_SUITE_P(Table, JsonNumbers,
                         ::testing::ValuesIn(std::vector<NumberCase>{
                             {"Zero", "0", 0, true},
                             {"NegativeZero", "-0", -0.0, true},
                             {"Integer", "1147", 1147, true},
                             {"NegativeInteger", "-42", -42, true},
                             {"FifteenDigits", "999999999999999", 999999999999999.0, true},
                             {"TwentyDigits", "12345678901234567890", 12345678901234567890.0, true},
                             {"Fraction", "0.1", 0.1, false},
                             {"WholeFraction", "1.0", 1, false},
                             {"Exponent", "1e0", 1, false},
                             {"UpperExponent", "2.5E+3", 2500, false},
                             {"NegativeExponent", "-125e-2", -1.25, false},
                             {"Smallest", "5e-324", 5e-324, false},
                             {"Underflow", "-1e-400", -0.0, false},
                             {"UnderflowAfterLeadingZeros", "0.000001e-320", 0.0, false},
                             {"Overflow", "1e400", std::numeric_limits<double>::infinity(), false},
                             {"SmallMantissaLargeExponent", "0.00000000001e319", 1e308, false},
                             {"OverflowAfterLeadingZeros", "0.001e312", std::numeric_limits<double>::infinity(), false},
                             {"OverflowByDigits", std::string(400, '9'), std::numeric_limits<double>::infinity(), true},
                             {"NegativeOverflow", "-1.8e308", -std::numeric_limits<double>::infinity(), false},
                         }),
                         [](const auto& info) { return info.param.name; });

TEST(JsonContainers, WalkElementsAndMembersInOrder) {
    const auto document = parse(R"( {"a": [1, [2, 3], {"b": 4}, 5], "c": true, "a": null, "d": false} )");
    ASSERT_TRUE(document.has_value()) << document.error();
    const Value root = document->root();
    ASSERT_TRUE(root.is_object());
    // Counts members rather than distinct keys, so both "a" entries are included.
    EXPECT_EQ(root.size(), 4u);

    std::vector<std::string> keys;
    // The walk reports duplicates in source order; only find settles on one of them.
    root.for_each_member([&](Value key, Value) { keys.push_back(key.decoded()); });
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "c", "a", "d"}));

    // The last of two equal keys wins.
    ASSERT_TRUE(root.find("a").has_value());
    // The null of the second "a", not the array of the first.
    EXPECT_TRUE(root.find("a")->is_null());
    EXPECT_TRUE(root.find("c")->boolean());
    EXPECT_FALSE(root.find("d")->boolean());
    // An absent key gives an empty result, which differs from a key whose value is null.
    EXPECT_FALSE(root.find("e").has_value());

    std::vector<Kind> kinds;
    // find can't reach the first "a", so the walk picks it out by key and type.
    root.for_each_member([&](Value key, Value value) {
        if (key.equals("a") && value.is_array()) {
            for (const Value element : value.elements())
                kinds.push_back(element.kind());
        }
    });
    // Four kinds for four direct elements: stepping past [2, 3] and {"b": 4} must not enter them.
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::number, Kind::array, Kind::object, Kind::number}));
}

// Scalars behave like empty containers, so size, elements and find can be called without checking
// the kind first.
TEST(JsonContainers, EmptyContainersAndScalarsHaveNoElements) {
    for (const char* text : {"[]", "{}", "[ ]", "{ }", "7", "\"x\""}) {
        const auto document = parse(text);
        ASSERT_TRUE(document.has_value()) << text << ": " << document.error();
        EXPECT_EQ(document->root().size(), 0u) << text;
        // begin and end come from two separate elements() calls, so they must compare equal by
        // position.
        EXPECT_EQ(document->root().elements().begin(), document->root().elements().end()) << text;
        EXPECT_FALSE(document->root().find("x").has_value()) << text;
    }
}

}  // namespace
}  // namespace penrook::core::json
