#include "config/default_icon.h"

#include <png.h>

#include <algorithm>
#include <string>

#include "config/context.h"
#include "config/icon_set.h"

namespace tc {

namespace {

constexpr std::int32_t kFallbackIconSize = 32;
// Far above any icon size; keeps a broken header from asking for gigabytes.
constexpr std::uint32_t kMaxIconSide = 4096;

// No logger is installed, so a warning offered here is written nowhere.
void offer_warning(const std::string&) {}

}  // namespace

Result<Image> decode_icon_png(std::span<const std::uint8_t> png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
        return make_error(std::string("invalid PNG: ") + image.message);
    }
    if (image.width == 0 || image.height == 0 || image.width > kMaxIconSide ||
        image.height > kMaxIconSide) {
        png_image_free(&image);
        return make_error("invalid PNG: unsupported image size");
    }
    image.format = PNG_FORMAT_RGBA;
    Image out;
    out.width = image.width;
    out.height = image.height;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        std::string message = std::string("invalid PNG: ") + image.message;
        png_image_free(&image);
        return make_error(std::move(message));
    }
    bool all_transparent = true;
    for (std::size_t i = 3; i < out.rgba.size(); i += 4) {
        if (out.rgba[i] != 0) {
            all_transparent = false;
            break;
        }
    }
    if (all_transparent) {
        for (std::size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = 255;
    }
    return out;
}

std::optional<Image> load_window_icon_at(std::int32_t width, std::int32_t height) {
    if (width <= 0) width = kFallbackIconSize;
    if (height <= 0) height = kFallbackIconSize;
    auto set = embedded_icon_set();
    auto it = std::find_if(set.begin(), set.end(), [&](const EmbeddedIcon& icon) {
        return static_cast<std::int32_t>(icon.size) == width &&
               static_cast<std::int32_t>(icon.size) == height;
    });
    std::string error;
    if (it == set.end()) {
        error = "no icon of that size";
    } else if (auto image = decode_icon_png(it->png); image.ok()) {
        return std::move(image).value();
    } else {
        error = image.error().message;
    }
    offer_warning("failed to load the default window icon from the application icon resource: " +
                  error);
    return std::nullopt;
}

// This platform offers no standard icon metric to ask (the window layer, not this library,
// talks to GTK), so the size is unknown and the icon is taken at 32 pixels.
std::optional<Image> load_default_window_icon() { return load_window_icon_at(0, 0); }

}  // namespace tc
