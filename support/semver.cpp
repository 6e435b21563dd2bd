/*
 * Parses SemVer text into a SemanticVersion and orders versions by precedence. Parser keeps one
 * byte position and reads the major, minor and patch numbers, then optional dot-separated
 * pre-release and build identifiers, returning the first error it meets. Each error pairs a
 * display message built from part_name with a debug form built from part_kind. operator<=>
 * compares the three numbers, then the pre-release lists through compare_identifiers, and ignores
 * build metadata.
 */
#include "support/semver.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "support/ascii.h"

namespace tc {
namespace {

enum class Part { Major, Minor, Patch, Pre, Build };

std::string_view part_name(Part part) {
    switch (part) {
    case Part::Major:
        return "major version number";
    case Part::Minor:
        return "minor version number";
    case Part::Patch:
        return "patch version number";
    case Part::Pre:
        return "pre-release identifier";
    case Part::Build:
        return "build metadata";
    }
    return "";
}

std::string_view part_kind(Part part) {
    switch (part) {
    case Part::Major:
        return "Major";
    case Part::Minor:
        return "Minor";
    case Part::Patch:
        return "Patch";
    case Part::Pre:
        return "Pre";
    case Part::Build:
        return "Build";
    }
    return "";
}

bool is_identifier_char(char c) { return is_ascii_alphanumeric(c) || c == '-'; }

bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_ascii_digit); }

// The whole UTF-8 character at `pos`, so a message never shows half of one.
std::string_view char_at(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    // The length comes from the lead byte alone: a continuation byte (0x80 to 0xBF) is shown by
    // itself, and substr stops at the end of the text when a character is cut short.
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return text.substr(pos, length);
}

class Parser {
public:
    explicit Parser(std::string_view text) : m_text(text) {}

    Result<SemanticVersion> parse() {
        // Checked first, so an empty text gets its own error rather than one about a missing major
        // version.
        if (m_text.empty()) {
            return make_error("empty text is not a semantic version", "Empty");
        }
        SemanticVersion v;
        TC_ASSIGN_OR_RETURN(v.major, number(Part::Major));
        TC_TRY(expect('.', Part::Major));
        TC_ASSIGN_OR_RETURN(v.minor, number(Part::Minor));
        TC_TRY(expect('.', Part::Minor));
        TC_ASSIGN_OR_RETURN(v.patch, number(Part::Patch));
        Part last = Part::Patch;
        if (m_pos < m_text.size() && m_text[m_pos] == '-') {
            ++m_pos;
            TC_ASSIGN_OR_RETURN(v.pre, identifiers(Part::Pre));
            last = Part::Pre;
        }
        if (m_pos < m_text.size() && m_text[m_pos] == '+') {
            ++m_pos;
            TC_ASSIGN_OR_RETURN(v.build, identifiers(Part::Build));
            last = Part::Build;
        }
        // `last` names the part the leftover text follows. 1.2.3x gives unexpected character "x"
        // after patch version number at byte 5, while 1.0.0-a+b+c stops at the second plus, in
        // build metadata at byte 9.
        if (m_pos < m_text.size()) return unexpected(last, last == Part::Patch ? "after" : "in");
        return v;
    }

private:
    Error unexpected(Part part, std::string_view where = "in") const {
        if (m_pos == m_text.size()) {
            return make_error(fmt::format("unexpected end of text in {}", part_name(part)),
                              fmt::format("UnexpectedEnd({})", part_kind(part)));
        }
        const std::string shown = debug_quote(char_at(m_text, m_pos));
        return make_error(
            fmt::format("unexpected character {} {} {} at byte {}", shown, where, part_name(part),
                        m_pos),
            fmt::format("UnexpectedCharacter({}, {}, {})", part_kind(part), shown, m_pos));
    }

    Status expect(char c, Part part) {
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return ok_status();
        }
        // A missing separator is reported against the part before it, so "1.2" gives unexpected
        // end of text in minor version number.
        return unexpected(part, "after");
    }

    Result<std::uint64_t> number(Part part) {
        const std::size_t start = m_pos;
        std::uint64_t value = 0;
        constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
        while (m_pos < m_text.size() && is_ascii_digit(m_text[m_pos])) {
            const unsigned digit = static_cast<unsigned>(m_text[m_pos] - '0');
            // Refuses before multiplying, since value * 10 + digit exceeds kMax exactly when value
            // > (kMax - digit) / 10. 18446744073709551615 is read whole, but for
            // 18446744073709551616 the last step has value 1844674407370955161 against a bound of
            // 1844674407370955160, so it gives Overflow.
            if (value > (kMax - digit) / 10) {
                return make_error(fmt::format("{} is larger than {}", part_name(part), kMax),
                                  fmt::format("Overflow({})", part_kind(part)));
            }
            value = value * 10 + digit;
            ++m_pos;
        }
        if (m_pos == start) return unexpected(part);
        // Leading zeros are judged after all the digits are read: 0 passes and 01 fails as
        // LeadingZero.
        if (m_text[start] == '0' && m_pos - start > 1) return leading_zero(part);
        return value;
    }

    Error leading_zero(Part part) const {
        return make_error(fmt::format("invalid leading zero in {}", part_name(part)),
                          fmt::format("LeadingZero({})", part_kind(part)));
    }

    Result<std::vector<std::string>> identifiers(Part part) {
        std::vector<std::string> out;
        while (true) {
            const std::size_t start = m_pos;
            while (m_pos < m_text.size() && is_identifier_char(m_text[m_pos])) ++m_pos;
            const std::string_view id = m_text.substr(start, m_pos - start);
            if (id.empty()) {
                // A character that can end the part here means an identifier is missing.
                const bool at_separator =
                    m_pos == m_text.size() || m_text[m_pos] == '.' || m_text[m_pos] == '+';
                // 1.0.0- and 1.0.0-a..b give EmptyIdentifier(Pre), 1.0.0-a+ gives
                // EmptyIdentifier(Build), and 1.0.0-! gives an unexpected character.
                if (!at_separator) return unexpected(part);
                return make_error(fmt::format("empty identifier in {}", part_name(part)),
                                  fmt::format("EmptyIdentifier({})", part_kind(part)));
            }
            // Only numeric pre-release identifiers refuse leading zeros, so 1.0.0-01 fails while
            // 1.0.0+01 passes.
            if (part == Part::Pre && id.size() > 1 && id[0] == '0' && all_digits(id)) {
                return leading_zero(part);
            }
            out.emplace_back(id);
            if (m_pos < m_text.size() && m_text[m_pos] == '.') {
                ++m_pos;
                continue;
            }
            // Any character other than a dot ends the list; parse then checks for a plus or
            // leftover text.
            return out;
        }
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

// Numeric identifiers carry no leading zeros, so a longer one is the larger; this also
// orders identifiers too long for any integer type.
std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
    // Two numbers compare by length and then by bytes, so 9 < 10. A numeric identifier ranks below
    // any alphanumeric one, and two alphanumerics compare by bytes, so alpha < beta.
    const bool a_numeric = all_digits(a);
    const bool b_numeric = all_digits(b);
    if (a_numeric && b_numeric) {
        if (a.size() != b.size()) return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    if (a_numeric != b_numeric) {
        return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return a.compare(b) <=> 0;
}

}  // namespace

std::string SemanticVersion::to_string() const {
    std::string out = fmt::format("{}.{}.{}", major, minor, patch);
    // Each list is joined with dots after its lead sign, and an empty list adds nothing.
    const auto append = [&](char lead, const std::vector<std::string>& ids) {
        for (std::size_t i = 0; i < ids.size(); ++i) {
            out.push_back(i == 0 ? lead : '.');
            out += ids[i];
        }
    };
    append('-', pre);
    append('+', build);
    return out;
}

std::strong_ordering SemanticVersion::operator<=>(const SemanticVersion& other) const {
    if (auto c = major <=> other.major; c != 0) return c;
    if (auto c = minor <=> other.minor; c != 0) return c;
    if (auto c = patch <=> other.patch; c != 0) return c;
    // A release ranks above any of its pre-releases.
    if (pre.empty() != other.pre.empty()) {
        return pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    // When one pre-release list is a prefix of the other, the longer list ranks higher:
    // 1.0.0-alpha < 1.0.0-alpha.1. Equal lists compare equal whatever the build metadata.
    const std::size_t common = std::min(pre.size(), other.pre.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (auto c = compare_identifiers(pre[i], other.pre[i]); c != 0) return c;
    }
    return pre.size() <=> other.pre.size();
}

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
    return Parser(text).parse();
}

}  // namespace tc
