// Base64 (RFC 4648, standard alphabet, padded). Decoding, for keys and signatures that come
// from configuration and update servers, is strict: no whitespace, no missing padding, no
// stray bits in the last character; any fault is an error value. Encoding writes byte
// answers into page scripts.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace tc {

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// Appends the padded encoding of `bytes` to `out`.
void append_base64(std::string& out, std::span<const std::uint8_t> bytes);

}  // namespace tc
