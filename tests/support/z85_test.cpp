/*
 * Checks z85_encode: a known vector, empty input, the all-zero and all-one groups, and that 16
 * random bytes from libsodium become 20 alphabet characters. Lengths not divisible by four must
 * fail with InvalidLength naming the size, and the message must state the rule.
 */
#include "support/z85.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <vector>

namespace tc {
namespace {

TEST(Z85, EncodesTestVector) {
    const std::vector<std::uint8_t> bytes = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
    auto text = z85_encode(bytes);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, "HelloWorld");
    EXPECT_EQ(*z85_encode(std::vector<std::uint8_t>{}), "");
    // The extremes of a group use the first and last characters of the alphabet.
    EXPECT_EQ(*z85_encode(std::vector<std::uint8_t>{0, 0, 0, 0}), "00000");
    EXPECT_EQ(*z85_encode(std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}), "%nSc0");
}

TEST(Z85, SixteenRandomBytesGiveTwentyAlphabetCharacters) {
    // libsodium must be initialised before randombytes_buf is used.
    ASSERT_GE(sodium_init(), 0);
    std::array<std::uint8_t, 16> key;
    randombytes_buf(key.data(), key.size());
    auto text = z85_encode(key);
    ASSERT_TRUE(text.ok());
    // Each 4-byte group becomes 5 characters, so 16 bytes give 20.
    ASSERT_EQ(text->size(), 20u);
    for (char c : *text) EXPECT_NE(kZ85Alphabet.find(c), std::string_view::npos) << c;
}

TEST(Z85, RefusesByteCountsNotMultipleOfFour) {
    for (std::size_t size : {1u, 3u, 5u, 15u, 17u}) {
        const std::vector<std::uint8_t> bytes(size, 0xAB);
        auto text = z85_encode(bytes);
        ASSERT_FALSE(text.ok()) << size;
        EXPECT_EQ(text.error().debug(), "InvalidLength(" + std::to_string(size) + ")");
    }
    EXPECT_EQ(z85_encode(std::vector<std::uint8_t>(15)).error().message,
              "Z85 encodes groups of 4 bytes; 15 bytes is not a multiple of 4");
}

}  // namespace
}  // namespace tc
