// Z85 encoding (ZeroMQ RFC 32): printable text for binary keys, such as the invoke key the
// shell draws at start-up. Encoding only; nothing here reads Z85 from outside.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tc {

// The 85 characters, digit value 0 first.
inline constexpr std::string_view kZ85Alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// Each group of four bytes, read as a big-endian number, becomes five characters, most
// significant digit first. A byte count that is not a multiple of four is an error.
Result<std::string> z85_encode(std::span<const std::uint8_t> bytes);

}  // namespace tc
