// Byte-level helpers of the URL parser: percent-encode sets, percent-decoding and UTF-8
// repair. Internal to support/url*.cpp.
#pragma once

#include <string>
#include <string_view>

namespace tc::url_detail {

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends `byte`, or "%XX" when it is in `set`. Every non-ASCII byte is in every set, so
// encoding the UTF-8 bytes one by one encodes the code point.
void append_percent_encoded(std::string& out, unsigned char byte, EncodeSet set);

std::string percent_decode(std::string_view text);

// Replaces every ill-formed UTF-8 sequence with U+FFFD the way a UTF-8 decoder does.
std::string to_valid_utf8(std::string_view text);

inline bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_alphanumeric(int c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
inline bool is_ascii_hex_digit(int c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline int hex_value(int c) {
    if (is_ascii_digit(c)) return c - '0';
    return (c | 0x20) - 'a' + 10;
}
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace tc::url_detail
