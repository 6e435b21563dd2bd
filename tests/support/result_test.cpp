/*
 * Tests Result's early return through TC_ASSIGN_OR_RETURN, the debug form of errors, and
 * OrderedTextMap's byte-wise key order and insert-or-replace behaviour.
 */
#include "support/result.h"

#include <gtest/gtest.h>

#include "support/ordered_map.h"

namespace tc {
namespace {

Result<int> parse_digit(char c) {
    // The second argument becomes the debug form that PropagatesFirstError reads back.
    if (c < '0' || c > '9') return make_error("not a digit", "NotADigit");
    return c - '0';
}

Result<int> sum_two(char a, char b) {
    // Each macro line returns the failing Result from sum_two at once, so an 'x' in second place
    // yields that digit's error.
    TC_ASSIGN_OR_RETURN(int x, parse_digit(a));
    TC_ASSIGN_OR_RETURN(int y, parse_digit(b));
    return x + y;
}

TEST(Result, PropagatesFirstError) {
    EXPECT_EQ(sum_two('3', '4').value(), 7);
    auto r = sum_two('3', 'x');
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "not a digit");
    EXPECT_EQ(r.error().debug(), "NotADigit");
}

TEST(Result, DebugFormQuotesPlainMessages) {
    // With no tag, debug() is the message in quotes, with its quotes and newline escaped.
    EXPECT_EQ(make_error("say \"hi\"\n").debug(), "\"say \\\"hi\\\"\\n\"");
}

TEST(OrderedTextMap, ByteOrderPrefixFirstAndReplaceReturnsOld) {
    OrderedTextMap<int> m;
    EXPECT_FALSE(ordered_map_insert(m, "allow-b", 1));
    EXPECT_FALSE(ordered_map_insert(m, "allow", 2));
    EXPECT_FALSE(ordered_map_insert(m, "Z\xc3\xa9", 3));
    EXPECT_FALSE(ordered_map_insert(m, "deny-a", 4));
    auto old = ordered_map_insert(m, "allow", 5);
    ASSERT_TRUE(old);
    EXPECT_EQ(*old, 2);
    std::vector<std::string> keys;
    for (auto& [k, v] : m) keys.push_back(k);
    // 'Z' (0x5a) sorts before lowercase letters, and "allow" comes before "allow-b" because a
    // prefix sorts first.
    EXPECT_EQ(keys, (std::vector<std::string>{"Z\xc3\xa9", "allow", "allow-b", "deny-a"}));
    EXPECT_EQ(m.at("allow"), 5);
    // Bytes above 0x7f sort after ASCII.
    EXPECT_FALSE(ordered_map_insert(m, "\xc3", 6));
    EXPECT_EQ(m.rbegin()->first, "\xc3");
}

}  // namespace
}  // namespace tc
