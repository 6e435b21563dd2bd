// Byte-level helpers of the URL parser: percent-encode sets, percent-decoding and UTF-8
// repair. Internal to support/url*.cpp.
#pragma once

#include <string>
#include <string_view>

#include "support/ascii.h"
#include "support/url.h"

namespace tc::url_detail {

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends `byte`, or "%XX" when it is in `set`. Every non-ASCII byte is in every set, so
// encoding the UTF-8 bytes one by one encodes the code point.
void append_percent_encoded(std::string& out, unsigned char byte, EncodeSet set);

// Replaces every ill-formed UTF-8 sequence with U+FFFD the way a UTF-8 decoder does.
std::string to_valid_utf8(std::string_view text);

}  // namespace tc::url_detail
