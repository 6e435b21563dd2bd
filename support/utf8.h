// One step through UTF-8 text from outside (labels, file names): the code point at a position
// and its length. Shared by the label globs and the download names.
#pragma once

#include <cstddef>
#include <string_view>

namespace tc {

struct Utf8Step {
    char32_t value = 0;
    std::size_t length = 1;
    bool valid = false;  // false: the byte at the position starts no well-formed sequence
};

// The code point at `text[pos]` (pos < text.size()); an ill-formed byte is a step of length 1
// whose value is that byte.
inline Utf8Step utf8_step(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    const Utf8Step stray{lead, 1, false};
    if (lead < 0x80) return {lead, 1, true};
    std::size_t length;
    char32_t value;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return stray;
    }
    if (text.size() - pos < length) return stray;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80) return stray;
        value = (value << 6) | (b & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return stray;
    return {value, length, true};
}

}  // namespace tc
