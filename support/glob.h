// Label patterns: glob patterns compiled once from text and matched against whole window
// and web view labels. The permission tables compile them; labels come from pages and
// configuration, so matching must stay cheap and exact for any input.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace tc {

// Syntax: `*` any run of characters (including "/" and a leading "."), `?` one character,
// `[abc]` / `[a-z]` one character of a class, `[!...]` one character not in it, and `\x`
// the character x itself (also inside classes). Everything else matches itself,
// case-sensitively. Characters are Unicode code points of UTF-8 text.
class GlobPattern {
public:
    bool matches(std::string_view label) const;
    const std::string& text() const { return m_text; }

    // The compiled form follows from the text alone.
    bool operator==(const GlobPattern& other) const { return m_text == other.m_text; }

private:
    friend Result<GlobPattern> new_glob_pattern(std::string_view pattern);

    struct Range {
        char32_t first;
        char32_t last;
    };
    struct Token {
        enum class Kind { Literal, AnyOne, AnyRun, Class };
        explicit Token(Kind k) : kind(k) {}
        Kind kind;
        char32_t literal = 0;
        bool negated = false;
        std::vector<Range> ranges;
    };

    std::string m_text;
    std::vector<Token> m_tokens;

    static bool token_accepts(const Token& token, char32_t c);
};

Result<GlobPattern> new_glob_pattern(std::string_view pattern);

}  // namespace tc
