/*
 * Decides which bytes each URL component percent-encodes, and repairs and decodes byte strings.
 * in_encode_set defines the sets as shared tests, and append_percent_encoded applies one set to
 * one byte. to_valid_utf8 cleans parser input and decoded hosts, and percent_decode undoes %XX
 * escapes.
 */
#include "support/url_encoding.h"

namespace tc::url_detail {

bool in_encode_set(unsigned char c, EncodeSet set) {
    // Bytes below 0x20 and from 0x7f up are in every set, so each UTF-8 byte of a non-ASCII
    // character is encoded on its own.
    if (c < 0x20 || c > 0x7e) return true;
    if (set == EncodeSet::C0Control) return false;
    if (set == EncodeSet::Fragment) {
        return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    }
    // The query set is the base of the remaining ones.
    if (c == ' ' || c == '"' || c == '#' || c == '<' || c == '>') return true;
    switch (set) {
    case EncodeSet::Query:
        return false;
    case EncodeSet::SpecialQuery:
        return c == '\'';
    case EncodeSet::Path:
        return c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
        // The range "[" to "^" covers "[", "\", "]" and "^".
        return c == '?' || c == '`' || c == '{' || c == '}' || c == '/' || c == ':' || c == ';' ||
               c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|';
    default:
        return false;
    }
}

void append_percent_encoded(std::string& out, unsigned char c, EncodeSet set) {
    if (!in_encode_set(c, set)) {
        out.push_back(static_cast<char>(c));
        return;
    }
    // Uses uppercase digits: byte 0xC3 becomes "%C3" and a space becomes "%20".
    static constexpr char kHex[] = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0xf]);
}

std::string to_valid_utf8(std::string_view text) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out.push_back(text[i++]);
            continue;
        }
        int needed = 0;
        // These bounds apply only to the first continuation byte and are widened to 0x80..0xbf
        // after it.
        unsigned char lower = 0x80, upper = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf) {
            needed = 1;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            needed = 2;
            if (lead == 0xe0) lower = 0xa0;
            if (lead == 0xed) upper = 0x9f;  // no surrogates
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            needed = 3;
            if (lead == 0xf0) lower = 0x90;
            if (lead == 0xf4) upper = 0x8f;
        } else {
            out += kReplacement;
            ++i;
            continue;
        }
        // Take the longest valid prefix; a broken sequence becomes one U+FFFD and the
        // offending byte is looked at again as a possible lead.
        std::size_t j = i + 1;
        int seen = 0;
        while (seen < needed && j < text.size()) {
            auto b = static_cast<unsigned char>(text[j]);
            // For "\xE0\x80", 0x80 is below the 0xa0 limit for lead E0, so E0 yields one U+FFFD;
            // 0x80, read again as a lead, yields a second.
            if (b < lower || b > upper) break;
            lower = 0x80;
            upper = 0xbf;
            ++j;
            ++seen;
        }
        if (seen == needed) {
            out.append(text.substr(i, j - i));
        } else {
            out += kReplacement;
        }
        i = j;
    }
    return out;
}

}  // namespace tc::url_detail

namespace tc {

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "%41%zz" gives "A%zz". Decoded bytes are not decoded again, so "%2541" gives "%41".
        if (text[i] == '%' && i + 2 < text.size() && is_ascii_hex_digit(text[i + 1]) &&
            is_ascii_hex_digit(text[i + 2])) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace tc
