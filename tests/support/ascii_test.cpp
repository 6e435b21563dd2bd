/*
 * Tests the ASCII-only case helpers. Every table row runs both conversions, and a row whose three
 * forms agree holds bytes that must pass through unchanged. Case-blind comparison is checked for a
 * match, for a length mismatch and for non-ASCII bytes.
 */
#include "support/ascii.h"

#include <gtest/gtest.h>

namespace tc {
namespace {

// Locale-free: only A-Z and a-z change; other bytes, UTF-8 ones too, stay as they are.
TEST(Ascii, CaseConversions) {
    static const struct {
        const char* text;
        const char* lower;
        const char* upper;
    } cases[] = {
        {"", "", ""},
        {"Ctrl+Shift+Z", "ctrl+shift+z", "CTRL+SHIFT+Z"},
        {"en_us", "en_us", "EN_US"},
        {"[@`{]", "[@`{]", "[@`{]"},
        {"\xC3\x84rger IST", "\xC3\x84rger ist", "\xC3\x84RGER IST"},
        {"\xE4\xC4", "\xE4\xC4", "\xE4\xC4"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ascii_lowercase(c.text), c.lower) << c.text;
        EXPECT_EQ(ascii_uppercase(c.text), c.upper) << c.text;
    }
}

TEST(Ascii, EqualIgnoringCase) {
    EXPECT_TRUE(equal_ignoring_ascii_case("Application/JSON", "application/json"));
    EXPECT_FALSE(equal_ignoring_ascii_case("json", "jsonp"));
    // The second bytes differ by 0x20 but lie above 0x7f, so no folding applies and the texts stay
    // unequal.
    EXPECT_FALSE(equal_ignoring_ascii_case("\xC3\x84", "\xC3\xA4"));
}

}  // namespace
}  // namespace tc
