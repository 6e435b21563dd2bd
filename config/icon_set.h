// The program's icon set (PNG files at several pixel sizes), compiled into the binary from
// config/icons. Read by the default window icon loader; fixed data.
#pragma once

#include <cstdint>
#include <span>

namespace tc {

struct EmbeddedIcon {
    std::uint32_t size;  // width and height in pixels
    std::span<const std::uint8_t> png;
};

std::span<const EmbeddedIcon> embedded_icon_set();

}  // namespace tc
