#include "support/json_document.h"

#include <gtest/gtest.h>

namespace tc {
namespace {

// The checked reader must accept, refuse and read exactly as JsonValue::parse does: commands
// were written against its values, and a page must not get in through the difference.
TEST(JsonDocument, ReadsWhatTheGeneralReaderReads) {
    static const char* const cases[] = {
        // Numbers: signs, sizes beyond 64 bits, exponents out of range, negative zero.
        "0",
        "-0",
        "5",
        "-5",
        "1.5",
        "1e2",
        "-1E-2",
        "18446744073709551615",
        "18446744073709551616",
        "-9223372036854775808",
        "-9223372036854775809",
        "1e400",
        "1.5e-400",
        "01",
        "1.",
        ".5",
        "+1",
        // Texts: escapes, NUL, surrogate pairs and lone halves, raw control bytes, bad UTF-8.
        R"("a\"b\\c\/\b\f\n\r\t")",
        R"("\u0000")",
        R"("\ud83d\ude00")",
        R"("\ud800")",
        R"("\udc00")",
        "\"\xe2\x80\xa8\"",
        "\"\x01\"",
        "\"\xff\"",
        "\"\xc3\"",
        "\"\xed\xa0\x80\"",
        R"("\x")",
        // Structure: repeated keys, whitespace, a byte order mark, trailing and missing parts.
        R"({"a":1,"a":2})",
        " [1, {\"b\" : [true,false,null]}]\n",
        "\xef\xbb\xbf{}",
        "{} x",
        "{",
        "[1,]",
        R"({"a"})",
        R"({1:2})",
        "",
        "   ",
        "nul",
        "[1] [2]",
        // A big integer sends the text to the general reader; its brackets in texts do not count.
        R"(["[[[[[[[[", 18446744073709551616])",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        JsonValue expected = JsonValue::parse(text, nullptr, false);
        auto parsed = JsonDocument::parse(text, 8);
        auto* document = std::get_if<JsonDocument>(&parsed);
        ASSERT_EQ(document != nullptr, !expected.is_discarded());
        if (!document) {
            EXPECT_EQ(std::get<JsonDocument::Refusal>(parsed), JsonDocument::Refusal::NotJson);
            continue;
        }
        EXPECT_EQ(document->value(), expected);
        EXPECT_EQ(json_text(document->value()), json_text(expected));
        // Commands tell unsigned integers from signed ones (zero reads either way).
        if (expected != 0) {
            EXPECT_EQ(document->value().type(), expected.type());
        }
        EXPECT_EQ(document->is_object(), expected.is_object());
        EXPECT_EQ(document->is_null(), expected.is_null());
    }
}

TEST(JsonDocument, BoundsTheDepth) {
    const std::string at_limit = std::string(8, '[') + std::string(8, ']');
    const std::string over_limit = "[" + at_limit + "]";
    // The general reader's path (a big integer) is bounded the same way.
    const std::string over_limit_big =
        "[" + std::string(8, '[') + "18446744073709551616" + std::string(9, ']');
    static const struct {
        const std::string* text;
        bool accepted;
    } cases[] = {{&at_limit, true}, {&over_limit, false}, {&over_limit_big, false}};
    for (const auto& c : cases) {
        auto parsed = JsonDocument::parse(*c.text, 8);
        EXPECT_EQ(std::holds_alternative<JsonDocument>(parsed), c.accepted) << *c.text;
        if (!c.accepted) {
            EXPECT_EQ(std::get<JsonDocument::Refusal>(parsed), JsonDocument::Refusal::TooDeep);
        }
    }
    EXPECT_FALSE(json_nesting_deeper_than(R"(["[[[[[[[[[[\"]"])", 1));
    EXPECT_TRUE(json_nesting_deeper_than("[[]]", 1));
}

TEST(JsonDocument, ReadsMembersOneByOne) {
    const std::string text = R"({"event":"e","payload":{"rows":[1,2,3]},"event":"last","n":-1})";
    auto parsed = JsonDocument::parse(text, 8);
    ASSERT_TRUE(std::holds_alternative<JsonDocument>(parsed));
    const JsonDocument document = std::get<JsonDocument>(parsed);
    const JsonDocument copy = document;

    const JsonValue* event = document.member("event");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(*event, "last");               // a repeated key keeps its last value
    EXPECT_EQ(copy.member("event"), event);  // built once, shared by the copies
    EXPECT_EQ(document.member("missing"), nullptr);
    EXPECT_TRUE(document.member("n")->is_number_integer());
    EXPECT_EQ(*document.member("payload"), JsonValue::parse(R"({"rows":[1,2,3]})"));
    // Building the whole value keeps what was handed out valid.
    EXPECT_EQ(document.value(), JsonValue::parse(text));
    EXPECT_EQ(*event, "last");
    EXPECT_EQ(*document.member("payload"), JsonValue::parse(R"({"rows":[1,2,3]})"));

    for (const char* other : {"[1]", "\"text\"", "null"}) {
        auto not_object = JsonDocument::parse(other, 8);
        EXPECT_EQ(std::get<JsonDocument>(not_object).member("0"), nullptr) << other;
    }
    EXPECT_EQ(*JsonDocument(JsonValue{{"a", 1}}).member("a"), 1);
}

}  // namespace
}  // namespace tc
