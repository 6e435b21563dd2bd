/*
 * Tests glob patterns compiled by new_glob_pattern and matched against whole labels. A table pairs
 * patterns with labels and expected outcomes. Malformed patterns must fail with an error naming
 * the pattern and the byte offset of the fault. A pattern with many stars must reject a long label
 * quickly.
 */
#include "support/glob.h"

#include <gtest/gtest.h>

#include <string>

namespace tc {
namespace {

// Inside a class, a '-' at either end is literal and an escaped '-' forms no range, so "[a\\-c]"
// refuses 'b' and takes '-'; a lone ']' outside a class is an ordinary character.
TEST(GlobPattern, MatchesWholeLabelCaseSensitively) {
    static const struct {
        const char* pattern;
        const char* label;
        bool matches;
    } cases[] = {
        {"main", "main", true},
        {"main", "Main", false},
        {"main", "main2", false},
        {"main", "xmain", false},
        {"main", "mai", false},
        {"main", "", false},
        {"", "", true},
        {"", "a", false},
        // "*" crosses "/" and takes a leading ".".
        {"*", "", true},
        {"*", "a/b/c", true},
        {"a*c", "a/b/c", true},
        {"*", ".hidden", true},
        {"*.txt", ".txt", true},
        {"?main", ".main", true},
        {"a/*/c", "a/b/x/c", true},
        {"**", "x", true},
        {"*a*b", "xxaxxbxxb", true},
        {"*a*b", "xxaxxbxxc", false},
        {"a*b*c", "abc", true},
        {"a*b*c", "acb", false},
        {"?", "", false},
        {"??", "ab", true},
        {"??", "abc", false},
        // "?" and classes take one character, not one byte.
        {"?", "\xc3\xa9", true},
        {"[\xc3\xa0-\xc3\xbf]x", "\xc3\xa9x", true},
        {"[!a]", "\xc3\xa9", true},
        {"[abc]", "b", true},
        {"[abc]", "d", false},
        {"[a-c]x", "bx", true},
        {"[a-c]x", "Bx", false},
        {"[!a-c]", "b", false},
        {"[!a-c]", "d", true},
        {"[!a-c]", "", false},
        {"[a-]", "-", true},
        {"[-a]", "-", true},
        {"[*?]", "*", true},
        {"[*?]", "x", false},
        {"[\\]]", "]", true},
        {"[\\!a]", "!", true},
        {"[a\\-c]", "b", false},
        {"[a\\-c]", "-", true},
        {"\\*", "*", true},
        {"\\*", "x", false},
        {"\\?\\[\\\\", "?[\\", true},
        {"\\a", "a", true},
        {"a]", "a]", true},
        {"window-[0-9]", "window-7", true},
        {"window-[0-9]", "window-10", false},
    };
    for (const auto& c : cases) {
        // The trace puts the pattern and label on every failure in this pass, including an ASSERT
        // that ends the test.
        SCOPED_TRACE(std::string(c.pattern) + " vs " + c.label);
        auto glob = new_glob_pattern(c.pattern);
        ASSERT_TRUE(glob.ok()) << glob.error().message;
        // text() returns the pattern as written, escapes included.
        EXPECT_EQ(glob->text(), c.pattern);
        EXPECT_EQ(glob->matches(c.label), c.matches);
    }
}

// The offset is the opening '[' for class errors, the backslash for a trailing escape and the
// range start for a reversed range; in "[\\]" the escaped ']' does not close the class.
TEST(GlobPattern, MalformedPatternsAreCompileErrors) {
    static const struct {
        const char* pattern;
        const char* debug_form;
    } cases[] = {
        {"ma[in", "UnclosedClass(\"ma[in\", 2)"},  {"[!", "UnclosedClass(\"[!\", 0)"},
        {"[\\]", "UnclosedClass(\"[\\\\]\", 0)"},  {"main\\", "TrailingEscape(\"main\\\\\", 4)"},
        {"[a\\", "TrailingEscape(\"[a\\\\\", 2)"}, {"[]", "EmptyClass(\"[]\", 0)"},
        {"x[!]", "EmptyClass(\"x[!]\", 1)"},       {"[z-a]", "ReversedRange(\"[z-a]\", 1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        auto glob = new_glob_pattern(c.pattern);
        ASSERT_FALSE(glob.ok());
        EXPECT_EQ(glob.error().debug(), c.debug_form);
    }
    // The message quotes the pattern, states the fault in words and repeats the byte offset from
    // the debug form.
    EXPECT_EQ(
        new_glob_pattern("ma[in").error().message,
        "invalid label pattern \"ma[in\": character class is not closed with \"]\" at byte 2");
}

// Stars must not backtrack over each other: this would take ages with naive recursion.
TEST(GlobPattern, ManyStarsStayFast) {
    // The pattern is "a", twenty "*a" and a final "*b", which makes 21 stars in all.
    std::string pattern = "a";
    for (int i = 0; i < 20; ++i) pattern += "*a";
    pattern += "*b";
    auto glob = new_glob_pattern(pattern);
    ASSERT_TRUE(glob.ok());
    // With no 'b' anywhere, no way of placing 5000 'a's over the stars can succeed, so the answer
    // must come without trying them all.
    EXPECT_FALSE(glob->matches(std::string(5000, 'a')));
    EXPECT_TRUE(glob->matches(std::string(5000, 'a') + "b"));
}

}  // namespace
}  // namespace tc
