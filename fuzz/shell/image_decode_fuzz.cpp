// The image decoder entry of the image group: page bytes and files, PNG or ICO.
#include <cstddef>
#include <cstdint>
#include <span>

#include "shell/groups/image_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto image = tc::decode_image(std::span<const std::uint8_t>(data, size));
    if (image.ok() && image->rgba.size() != std::size_t(image->width) * image->height * 4)
        __builtin_trap();
    return 0;
}
