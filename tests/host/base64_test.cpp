/*
 * Checks base64 encoding and decoding with a table run in both directions, round trips of 0 to 256
 * bytes, and malformed texts with their exact messages. Decoding yields either bytes or a fault
 * text, so comparing its result with a plain string also fails when decoding does.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "documents/base64.hpp"

namespace penrook {
namespace {

TEST(Base64, KnownEncodings) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xff\xfe\xfd", "//79"},
        {std::string("\0\0", 2), "AAA="},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(base64_encode(bytes), text);
        EXPECT_EQ(base64_decode(text), bytes) << text;
    }
}

TEST(Base64, EveryByteValueAndEveryTailLengthRoundTrips) {
    std::string all;
    for (int i = 0; i < 256; ++i) {
        all += static_cast<char>(i);
    }
    for (std::size_t length = 0; length <= all.size(); ++length) {
        // Takes the last length bytes, so the lengths cover all three remainders modulo 3 and the
        // final pass contains all 256 values.
        std::string bytes = all.substr(all.size() - length);
        std::string text = base64_encode(bytes);
        EXPECT_EQ(text.size() % 4, 0u);
        EXPECT_EQ(base64_decode(text), bytes) << length;
    }
}

TEST(Base64, FaultsAreDescribed) {
    // Symbols are decimal byte values and offsets start at 0: '*' is 42 at offset 4. In "Zh==" the
    // 'h' stands for 33, binary 100001, whose low four bits belong to no byte and must be zero;
    // 'g', 32, passes.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Zm9v*mFy", "Invalid symbol 42, offset 4."},
        {"Zm9v\nYmFy", "Invalid symbol 10, offset 4."},
        {"Zm9-", "Invalid symbol 45, offset 3."},
        {"Zm9_", "Invalid symbol 95, offset 3."},
        {" Zm9v", "Invalid symbol 32, offset 0."},
        {"Zg==Zg==", "Invalid symbol 61, offset 2."},
        {"Z=g=", "Invalid symbol 61, offset 1."},
        {"Zm9vY", "Invalid input length."},
        {"Z", "Invalid input length."},
        {"Zm9vY===", "Invalid input length."},
        {"Zh==", "Invalid last symbol 104, offset 1."},
        {"Zm9=", "Invalid last symbol 57, offset 2."},
        {"Zg", "Invalid padding."},
        {"Zm8", "Invalid padding."},
        {"Zg=", "Invalid padding."},
        {"Zg===", "Invalid padding."},
        {"Zm9v=", "Invalid padding."},
        {"====", "Invalid padding."},
    };
    for (const auto& [text, fault] : cases) {
        auto decoded = base64_decode(text);
        ASSERT_FALSE(decoded) << text;
        EXPECT_EQ(decoded.error(), fault) << text;
    }
}

}  // namespace
}  // namespace penrook
