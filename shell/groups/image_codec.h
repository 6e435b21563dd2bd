// Images of the image group: PNG and ICO file contents decoded to RGBA, and RGBA buffers
// checked. Inputs come from pages and files, so every size is bounded before anything is
// allocated for it. Pure (libpng only); called by the image group's bodies on a worker.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "config/image.h"
#include "support/result.h"

namespace tc {

// A side over 16384 pixels, or more than 16 Mi pixels (64 MiB of RGBA), is refused.
inline constexpr std::uint32_t kMaxImageSide = 16384;
inline constexpr std::uint64_t kMaxImagePixels = 16ull * 1024 * 1024;

// Ok when a `width` × `height` image is neither empty nor over the bounds.
Status check_image_size(std::uint64_t width, std::uint64_t height);

// An image made of `rgba` as given; its length must be width × height × 4.
Result<Image> image_from_rgba(std::vector<std::uint8_t> rgba, std::uint32_t width,
                              std::uint32_t height);

// Decodes PNG or ICO file contents (the largest image of an ICO) to RGBA.
Result<Image> decode_image(std::span<const std::uint8_t> bytes);

}  // namespace tc
