/*
 * Encodes bytes as Z85 text by turning each group of four bytes into five characters appended to
 * one string. Input whose length is not a multiple of four is refused before any output is built.
 */
#include "support/z85.h"

#include <fmt/format.h>

namespace tc {

Result<std::string> z85_encode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() % 4 != 0) {
        return make_error(
            fmt::format("Z85 encodes groups of 4 bytes; {} bytes is not a multiple of 4",
                        bytes.size()),
            fmt::format("InvalidLength({})", bytes.size()));
    }
    std::string out;
    out.reserve(bytes.size() / 4 * 5);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        std::uint32_t value = (std::uint32_t{bytes[i]} << 24) |
                              (std::uint32_t{bytes[i + 1]} << 16) |
                              (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
        char group[5];
        // Digits come out least significant first, so they fill the group from index 4 down. Five
        // digits are always enough because 85^5 is larger than 2^32.
        for (int d = 4; d >= 0; --d) {
            group[d] = kZ85Alphabet[value % 85];
            value /= 85;
        }
        out.append(group, 5);
    }
    return out;
}

}  // namespace tc
