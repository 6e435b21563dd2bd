// Loading the program's icon for windows that have none of their own. Called once by
// generated_context; the PNG data is the compiled-in icon set, not outside input.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "config/image.h"
#include "support/result.h"

namespace tc {

// The icon of the set at width x height; a size that is zero or negative (unknown) is 32.
std::optional<Image> load_window_icon_at(std::int32_t width, std::int32_t height);

// Decodes a PNG file to RGBA. A PNG has no separate mask bitmap: an image whose alpha is 0
// at every pixel is read as one whose mask is all zero, that is, fully opaque.
Result<Image> decode_icon_png(std::span<const std::uint8_t> png);

}  // namespace tc
