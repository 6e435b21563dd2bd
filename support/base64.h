// Base64 decoding (RFC 4648, standard alphabet, padded) for keys and signatures that come
// from configuration and update servers. Strict: no whitespace, no missing padding, no stray
// bits in the last character; any fault is an error value.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace tc {

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace tc
