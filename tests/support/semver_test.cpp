/*
 * Exercises parse_semantic_version and SemanticVersion end to end. Valid text must split into its
 * numeric and identifier fields and print back byte for byte. Malformed text must fail with an
 * error whose debug form names the kind and the component, plus the offending text and byte offset
 * for bad characters. Comparison through <=> must follow precedence. Every test goes through the
 * helper parsed, which records a failure on a parse error rather than stopping the test.
 */
#include "support/semver.h"

#include <gtest/gtest.h>

namespace tc {
namespace {

SemanticVersion parsed(std::string_view text) {
    auto v = parse_semantic_version(text);
    EXPECT_TRUE(v.ok()) << text << ": " << v.error().message;
    // On failure a default-constructed version is returned, so the caller's later checks still run
    // and report mismatches instead of reading an error result as a value.
    return v.ok() ? *v : SemanticVersion{};
}

TEST(SemanticVersion, ParsesPlainVersion) {
    const SemanticVersion v = parsed("1.0.2");
    EXPECT_EQ(v.major, 1u);
    EXPECT_EQ(v.minor, 0u);
    EXPECT_EQ(v.patch, 2u);
    EXPECT_TRUE(v.pre.empty());
    EXPECT_TRUE(v.build.empty());
    EXPECT_EQ(v.to_string(), "1.0.2");
}

TEST(SemanticVersion, ParsesIdentifiersAndRoundTrips) {
    static const struct {
        const char* text;
        std::vector<std::string> pre;
        std::vector<std::string> build;
    } cases[] = {
        {"1.0.0-alpha.1", {"alpha", "1"}, {}},
        {"1.0.0-0.3.7", {"0", "3", "7"}, {}},
        {"1.0.0-x-y-z.--", {"x-y-z", "--"}, {}},
        {"1.0.0+001.sha-5114f85", {}, {"001", "sha-5114f85"}},
        {"1.0.0-rc.1+build.1", {"rc", "1"}, {"build", "1"}},
        {"1.0.0-0A.is.legal", {"0A", "is", "legal"}, {}},
        {"18446744073709551615.0.18446744073709551615", {}, {}},
    };
    // The last case puts the largest 64-bit unsigned value in both major and patch, so the number
    // fields must hold the full uint64 range without wrapping.
    for (const auto& c : cases) {
        const SemanticVersion v = parsed(c.text);
        EXPECT_EQ(v.pre, c.pre) << c.text;
        EXPECT_EQ(v.build, c.build) << c.text;
        // Round-tripping through to_string must keep build identifiers verbatim, including the
        // leading zeros of "001".
        EXPECT_EQ(v.to_string(), c.text);
    }
    EXPECT_EQ(parsed("18446744073709551615.0.0").major, 18446744073709551615u);
}

// Offsets count bytes from the start of the input. For example, in "1.0.0-a_b" the underscore is
// at byte 7, and in the last case both bytes at offset 6 appear together in the message. Leading
// zeros fail only in numeric pre-release identifiers such as "01" and "00", while "0A" and build
// "001" are accepted above.
TEST(SemanticVersion, RejectsMalformedTextWithPreciseErrors) {
    static const struct {
        const char* text;
        const char* debug_form;
    } cases[] = {
        {"", "Empty"},
        {"1", "UnexpectedEnd(Major)"},
        {"1.0", "UnexpectedEnd(Minor)"},
        {"1.0.", "UnexpectedEnd(Patch)"},
        {"v1.0.0", "UnexpectedCharacter(Major, \"v\", 0)"},
        {"1.x.0", "UnexpectedCharacter(Minor, \"x\", 2)"},
        {"1.0.0 ", "UnexpectedCharacter(Patch, \" \", 5)"},
        {"1.0.0.0", "UnexpectedCharacter(Patch, \".\", 5)"},
        {"-1.0.0", "UnexpectedCharacter(Major, \"-\", 0)"},
        {"01.0.0", "LeadingZero(Major)"},
        {"1.00.0", "LeadingZero(Minor)"},
        {"1.0.01", "LeadingZero(Patch)"},
        {"1.0.0-01", "LeadingZero(Pre)"},
        {"1.0.0-a.00", "LeadingZero(Pre)"},
        {"18446744073709551616.0.0", "Overflow(Major)"},
        {"0.99999999999999999999.0", "Overflow(Minor)"},
        {"0.0.18446744073709551616", "Overflow(Patch)"},
        {"1.0.0-", "EmptyIdentifier(Pre)"},
        {"1.0.0-a..b", "EmptyIdentifier(Pre)"},
        {"1.0.0-a.", "EmptyIdentifier(Pre)"},
        {"1.0.0-+b", "EmptyIdentifier(Pre)"},
        {"1.0.0+", "EmptyIdentifier(Build)"},
        {"1.0.0+a..b", "EmptyIdentifier(Build)"},
        {"1.0.0-a_b", "UnexpectedCharacter(Pre, \"_\", 7)"},
        {"1.0.0+a+b", "UnexpectedCharacter(Build, \"+\", 7)"},
        {"1.0.0-\xc3\xa9", "UnexpectedCharacter(Pre, \"\xc3\xa9\", 6)"},
    };
    for (const auto& c : cases) {
        auto v = parse_semantic_version(c.text);
        ASSERT_FALSE(v.ok()) << c.text;
        EXPECT_EQ(v.error().debug(), c.debug_form) << c.text;
    }
    EXPECT_EQ(parse_semantic_version("18446744073709551616.0.0").error().message,
              "major version number is larger than 18446744073709551615");
    EXPECT_EQ(parse_semantic_version("1.x.0").error().message,
              "unexpected character \"x\" in minor version number at byte 2");
}

TEST(SemanticVersion, OrdersByPrecedence) {
    static const char* const ascending[] = {
        "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
        "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
        "1.0.0-rc.1",  "1.0.0",         "2.0.0",
        "2.1.0",       "2.1.1",
    };
    const std::size_t n = std::size(ascending);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            // All 11 by 11 pairs are compared, so the result must match the ordering of the list
            // indices exactly, which also checks equality with itself and the symmetry of every
            // pair.
            EXPECT_EQ(parsed(ascending[i]) <=> parsed(ascending[j]), i <=> j)
                << ascending[i] << " vs " << ascending[j];
        }
    }
}

TEST(SemanticVersion, PrecedenceEdges) {
    // Build metadata is ignored; numbers compare by value, also past 64 bits.
    EXPECT_EQ(parsed("1.0.0+a"), parsed("1.0.0+b"));
    EXPECT_EQ(parsed("1.0.0-1+x"), parsed("1.0.0-1"));
    // These 20- and 21-digit identifiers exceed 64 bits, yet they must still compare by numeric
    // value, so the comparison cannot rely on converting identifiers to uint64.
    EXPECT_LT(parsed("1.0.0-99999999999999999999"), parsed("1.0.0-100000000000000000000"));
    // A purely numeric identifier ranks below any alphanumeric one, whatever its size.
    EXPECT_LT(parsed("1.0.0-999"), parsed("1.0.0-1a"));
    // Alphanumeric identifiers compare by byte value, so uppercase sorts before lowercase.
    EXPECT_LT(parsed("1.0.0-A"), parsed("1.0.0-a"));
    EXPECT_LT(parsed("1.9.9"), parsed("1.10.0"));
    EXPECT_LT(parsed("0.0.18446744073709551614"), parsed("0.0.18446744073709551615"));
}

}  // namespace
}  // namespace tc
