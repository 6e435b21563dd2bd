/*
 * Tests the strict base64 decoder and the appending encoder. Each accepted row is decoded to its
 * bytes, then encoded after a "prefix:" string, so the result shows the encoder adds to the end
 * and keeps what was there. A long generated buffer is then round-tripped at three lengths.
 * Malformed texts must be refused with the byte offset where reading stopped.
 */
#include "support/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace tc {
namespace {

// Copies the bytes into a std::string so they compare against rows built with an explicit length,
// which can hold NUL.
std::string as_text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(Base64, DecodesAndEncodesStandardAlphabetWithPadding) {
    static const struct {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYg==", "foob"},
        {"Zm9vYmE=", "fooba"},
        {"Zm9vYmFy", "foobar"},
        {"+/8A", std::string("\xfb\xff\x00", 3)},
    };
    for (const auto& c : cases) {
        auto bytes = base64_decode(c.text);
        ASSERT_TRUE(bytes.ok()) << c.text << ": " << bytes.error().message;
        EXPECT_EQ(as_text(*bytes), c.bytes) << c.text;
        std::string encoded = "prefix:";
        append_base64(encoded, std::span(reinterpret_cast<const std::uint8_t*>(c.bytes.data()),
                                         c.bytes.size()));
        EXPECT_EQ(encoded, std::string("prefix:") + c.text);
    }
    // Every byte value in every position of a group, against the decoder.
    std::vector<std::uint8_t> all(256 * 3 + 1);
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    // Sizes 769, 768 and 767 leave 1, 0 and 2 bytes in the last group, so the encoding ends in
    // "==", with no padding, and in "=" in turn.
    for (std::size_t size : {all.size(), all.size() - 1, all.size() - 2}) {
        std::string encoded;
        append_base64(encoded, std::span(all.data(), size));
        auto decoded = base64_decode(encoded);
        ASSERT_TRUE(decoded.ok()) << size;
        EXPECT_EQ(*decoded, std::vector<std::uint8_t>(all.begin(), all.begin() + size));
    }
}

TEST(Base64, RefusesAnythingNotStrictlyEncoded) {
    static const struct {
        std::string_view text;
        const char* debug_form;
    } cases[] = {
        {"Zg", "InvalidBase64(2)"},      // padding missing
        {"Zg=", "InvalidBase64(3)"},     // padding cut short
        {"Zh==", "InvalidBase64(2)"},    // bits left over in the last character
        {"Zm9v\n", "InvalidBase64(4)"},  // whitespace is not skipped
        {" Zm9v", "InvalidBase64(0)"},
        {"Zm9v YmFy", "InvalidBase64(4)"},
        {"-_8A", "InvalidBase64(0)"},      // URL-safe alphabet
        {"Zg==Zg==", "InvalidBase64(4)"},  // data after the padding
        {"Z===", "InvalidBase64(1)"},
        {"====", "InvalidBase64(0)"},
        {"Zm9v\xc9mE=", "InvalidBase64(4)"},  // bytes outside ASCII
        {"\xff\xff\xff\xff", "InvalidBase64(0)"},
        {"Zm9v\x7f", "InvalidBase64(4)"},
        {std::string_view("Zm9v\0mE=", 8), "InvalidBase64(4)"},
    };
    // In "Zg=" the offset is 3, the end of the text, while in "Zh==" it is 2, the character with
    // leftover bits.
    for (const auto& c : cases) {
        auto bytes = base64_decode(c.text);
        ASSERT_FALSE(bytes.ok()) << c.text;
        EXPECT_EQ(bytes.error().debug(), c.debug_form) << c.text;
    }
    EXPECT_EQ(base64_decode("Zm9v YmFy").error().message, "invalid base64 text at byte 4");
}

}  // namespace
}  // namespace tc
