// An RGBA image: the default window icon and the images that the shell hands to windows.
// Plain value; whoever builds one keeps rgba.size() == width * height * 4.
#pragma once

#include <cstdint>
#include <vector>

namespace tc {

struct Image {
    std::vector<std::uint8_t> rgba;  // red, green, blue, alpha per pixel; rows top to bottom
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool operator==(const Image&) const = default;
};

}  // namespace tc
