/*
 * Compiles a label pattern into tokens once, then matches whole labels against them character by
 * character. new_glob_pattern reads the text left to right and turns stars, question marks,
 * bracket classes and literals (escaped or not) into tokens, or returns an error value that names
 * the fault and its byte offset. matches runs those tokens over a label, and both sides decode
 * UTF-8 through next_char, so pattern and label agree on what one character is, stray bytes
 * included.
 */
#include "support/glob.h"

#include <fmt/format.h>

#include <cstdint>

#include "support/utf8.h"

namespace tc {
namespace {

struct Decoded {
    char32_t value;
    std::size_t length;
};

// Bytes that do not start a well-formed UTF-8 sequence become units of their own, outside
// the code point range, so such labels still match only patterns with the same bytes.
constexpr char32_t kStrayByteBase = 0x110000;

// An invalid byte is always consumed as exactly one byte, so a scan over malformed text still
// moves forward.
Decoded next_char(std::string_view text, std::size_t pos) {
    const Utf8Step step = utf8_step(text, pos);
    return step.valid ? Decoded{step.value, step.length} : Decoded{kStrayByteBase + step.value, 1};
}

Error pattern_error(std::string_view pattern, std::string_view what, std::string_view kind,
                    std::size_t offset) {
    return make_error(
        fmt::format("invalid label pattern {}: {} at byte {}", debug_quote(pattern), what, offset),
        fmt::format("{}({}, {})", kind, debug_quote(pattern), offset));
}

}  // namespace

Result<GlobPattern> new_glob_pattern(std::string_view pattern) {
    GlobPattern glob;
    glob.m_text = std::string(pattern);
    auto& tokens = glob.m_tokens;
    using Kind = GlobPattern::Token::Kind;

    std::size_t pos = 0;
    // Reads one possibly escaped character; `escaped` tells whether it was.
    const auto read_char = [&](std::size_t at, bool& escaped) -> Result<Decoded> {
        // An escaped character's length counts the backslash too, so the caller steps past both
        // bytes; a backslash that ends the pattern is refused.
        escaped = pattern[at] == '\\';
        if (!escaped) return next_char(pattern, at);
        if (at + 1 == pattern.size()) {
            return pattern_error(pattern, "a backslash ends the pattern", "TrailingEscape", at);
        }
        Decoded u = next_char(pattern, at + 1);
        return Decoded{u.value, u.length + 1};
    };

    while (pos < pattern.size()) {
        const char c = pattern[pos];
        if (c == '*') {
            // A run of stars means the same as one.
            if (tokens.empty() || tokens.back().kind != Kind::AnyRun)
                tokens.emplace_back(Kind::AnyRun);
            ++pos;
        } else if (c == '?') {
            tokens.emplace_back(Kind::AnyOne);
            ++pos;
        } else if (c == '[') {
            const std::size_t open = pos;
            GlobPattern::Token token{Kind::Class};
            ++pos;
            // A `!` negates only right after `[`; anywhere else in the class it is an ordinary
            // member.
            if (pos < pattern.size() && pattern[pos] == '!') {
                token.negated = true;
                ++pos;
            }
            bool closed = false;
            while (pos < pattern.size()) {
                // A `]` right after `[` or `[!` closes the class at once, and the class is then
                // refused below as empty; a class that should hold `]` has to escape it.
                if (pattern[pos] == ']') {
                    closed = true;
                    ++pos;
                    break;
                }
                bool escaped;
                TC_ASSIGN_OR_RETURN(Decoded first, read_char(pos, escaped));
                const std::size_t first_pos = pos;
                pos += first.length;
                char32_t last = first.value;
                // "a-z" is a range; a "-" just before "]" is itself.
                if (pos + 1 < pattern.size() && pattern[pos] == '-' && pattern[pos + 1] != ']') {
                    TC_ASSIGN_OR_RETURN(Decoded end, read_char(pos + 1, escaped));
                    pos += 1 + end.length;
                    last = end.value;
                    if (last < first.value) {
                        return pattern_error(pattern, "character range is reversed",
                                             "ReversedRange", first_pos);
                    }
                }
                // A single character is stored as a range from itself to itself, so token_accepts
                // tests ranges only.
                token.ranges.push_back({first.value, last});
            }
            if (!closed) {
                return pattern_error(pattern, "character class is not closed with \"]\"",
                                     "UnclosedClass", open);
            }
            if (token.ranges.empty()) {
                return pattern_error(pattern, "character class is empty", "EmptyClass", open);
            }
            tokens.push_back(std::move(token));
        } else {
            bool escaped;
            TC_ASSIGN_OR_RETURN(Decoded u, read_char(pos, escaped));
            GlobPattern::Token token{Kind::Literal};
            token.literal = u.value;
            tokens.push_back(std::move(token));
            pos += u.length;
        }
    }
    return glob;
}

bool GlobPattern::token_accepts(const Token& token, char32_t c) {
    switch (token.kind) {
    case Token::Kind::Literal:
        return token.literal == c;
    case Token::Kind::AnyOne:
        return true;
    case Token::Kind::AnyRun:
        // matches consumes every star before it tests a character, so no character is ever offered
        // to a star token.
        return false;
    case Token::Kind::Class:
        break;
    }
    bool in = false;
    for (const Range& r : token.ranges) {
        if (c >= r.first && c <= r.last) {
            in = true;
            break;
        }
    }
    // For `[!a-c]`, 'b' falls inside the ranges and is refused, while 'x' falls outside and is
    // accepted.
    return in != token.negated;
}

// Greedy matching that remembers only the latest star: when a later step fails, that star
// takes one more character and matching resumes after it. Earlier stars never need to be
// revisited, so the cost stays at most pattern length times label length.
bool GlobPattern::matches(std::string_view label) const {
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    const std::size_t count = m_tokens.size();
    std::size_t t = 0;
    std::size_t pos = 0;
    std::size_t star_token = kNone;
    std::size_t star_pos = 0;
    while (pos < label.size()) {
        if (t < count && m_tokens[t].kind == Token::Kind::AnyRun) {
            star_token = t++;
            star_pos = pos;
            continue;
        }
        // When the tokens run out but label text is left, control falls through to the star
        // fallback, so a trailing star keeps taking characters to the end of the label.
        if (t < count) {
            const Decoded u = next_char(label, pos);
            if (token_accepts(m_tokens[t], u.value)) {
                ++t;
                pos += u.length;
                continue;
            }
        }
        // With no star seen yet, nothing can absorb the mismatch, so the label is refused.
        if (star_token == kNone) return false;
        // For example, pattern `a*c` against `abc`: after `a` the star is noted at byte 1; `b`
        // fails against `c`, so the star takes `b`, matching resumes at byte 2, and `c` uses up
        // the last token.
        star_pos += next_char(label, star_pos).length;
        pos = star_pos;
        t = star_token + 1;
    }
    while (t < count && m_tokens[t].kind == Token::Kind::AnyRun) ++t;
    // An empty label matches only an empty pattern or one made only of stars.
    return t == count;
}

}  // namespace tc
