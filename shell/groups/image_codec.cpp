/*
 * Decodes PNG and ICO bytes into RGBA images, and builds images from raw RGBA buffers, refusing
 * sizes beyond `check_image_size`. `decode_image` chooses the format from the leading bytes. For
 * ICO, one directory entry is chosen, and its data goes to the PNG decoder or to the bitmap
 * decoder depending on whether it starts with the PNG signature. The decoders check header sizes
 * before allocating pixel memory, compare header-given extents with the input length, and report
 * failures as error texts prefixed with the format.
 */
#include "shell/groups/image_codec.h"

#include <fmt/format.h>
#include <png.h>

#include <algorithm>
#include <cstring>

namespace tc {

namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

bool is_png(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= sizeof kPngSignature &&
           std::memcmp(bytes.data(), kPngSignature, sizeof kPngSignature) == 0;
}

bool is_ico(std::span<const std::uint8_t> bytes) {
    // At least six bytes are required, so `decode_ico` can read its count at offset 4, but only
    // the first four bytes are compared.
    return bytes.size() >= 6 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1 && bytes[3] == 0;
}

std::uint16_t u16_at(std::span<const std::uint8_t> b, std::size_t at) {
    // Little-endian, with the byte at `at` as the low byte. The caller must keep `at + 1` inside
    // the span, and `at + 3` for `u32_at`.
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Owns a png_image between begin and finish.
struct PngReader {
    png_image image{};
    PngReader() { image.version = PNG_IMAGE_VERSION; }
    // `png_image_free` runs on every return path of `decode_png`, including the error returns
    // after a failed begin or finish.
    ~PngReader() { png_image_free(&image); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
};

Result<Image> decode_png(std::span<const std::uint8_t> bytes) {
    PngReader reader;
    // On failure libpng leaves its reason in `image.message`, which becomes the error text.
    if (!png_image_begin_read_from_memory(&reader.image, bytes.data(), bytes.size())) {
        return make_error(std::string("invalid PNG: ") + reader.image.message);
    }
    // The header is read; nothing is allocated for the pixels until its size passes.
    TC_TRY(check_image_size(reader.image.width, reader.image.height));
    // Asking for RGBA makes libpng convert any source colour type, so the buffer sized below holds
    // width x height x 4 bytes.
    reader.image.format = PNG_FORMAT_RGBA;
    Image out;
    out.width = reader.image.width;
    out.height = reader.image.height;
    out.rgba.resize(PNG_IMAGE_SIZE(reader.image));
    // A row stride of 0 lets libpng use packed rows with no padding, which matches the buffer; the
    // null background and colormap suit RGBA output.
    if (!png_image_finish_read(&reader.image, nullptr, out.rgba.data(), 0, nullptr)) {
        return make_error(std::string("invalid PNG: ") + reader.image.message);
    }
    return out;
}

// A device-independent bitmap as ICO entries hold it: a BITMAPINFOHEADER, a palette for
// depths up to 8, the colour rows (bottom-up), then the 1-bit transparency mask.
Result<Image> decode_ico_bitmap(std::span<const std::uint8_t> b) {
    // Forty bytes is the smallest header in which all the fields read below fit. The header may be
    // longer, and its stated size is where the palette starts.
    if (b.size() < 40) return make_error("invalid ICO: bitmap header is truncated");
    const std::uint32_t header_size = u32_at(b, 0);
    const auto width = static_cast<std::int32_t>(u32_at(b, 4));
    // The stored height covers the colour rows and then the mask rows, so it is halved for the
    // image; for example, 64 gives 32. Values of 1 or less are refused so the halved height is at
    // least 1.
    const auto double_height = static_cast<std::int32_t>(u32_at(b, 8));
    const std::uint16_t bpp = u16_at(b, 14);
    const std::uint32_t compression = u32_at(b, 16);
    const std::uint32_t colors_used = u32_at(b, 32);
    if (header_size < 40 || header_size > b.size())
        return make_error("invalid ICO: bad bitmap header");
    if (width <= 0 || double_height <= 1) return make_error("invalid ICO: bad bitmap size");
    const std::uint32_t w = static_cast<std::uint32_t>(width);
    const std::uint32_t h = static_cast<std::uint32_t>(double_height) / 2;
    TC_TRY(check_image_size(w, h));
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) {
        return make_error(fmt::format("invalid ICO: unsupported bit depth {}", bpp));
    }
    // Apart from uncompressed data, only compression value 3 is let through, and only at 32 bits,
    // where pixels are then read just like uncompressed 32-bit data.
    if (compression != 0 && !(compression == 3 && bpp == 32)) {
        return make_error("invalid ICO: compressed bitmaps are not supported");
    }

    std::uint64_t at = header_size;
    std::uint32_t palette_size = 0;
    if (bpp <= 8) {
        // A zero colour count means a full palette for the depth, for example 16 entries at 4
        // bits. A count above that is refused.
        palette_size = colors_used ? colors_used : (1u << bpp);
        if (palette_size > (1u << bpp)) return make_error("invalid ICO: bad palette size");
    }
    const std::uint64_t palette_at = at;
    at += std::uint64_t(palette_size) * 4;
    // Rows are padded to 32-bit words, so a 24-bit row 10 pixels wide takes (240 + 31) / 32 * 4 =
    // 32 bytes.
    const std::uint64_t colour_stride = (std::uint64_t(w) * bpp + 31) / 32 * 4;
    const std::uint64_t colour_at = at;
    at += colour_stride * h;
    // The offsets are 64-bit, so the sum cannot wrap before this check, which requires the palette
    // and all colour rows to lie inside the data.
    if (at > b.size()) return make_error("invalid ICO: bitmap data is truncated");
    // The mask has one bit per pixel, padded the same way, so a row 10 pixels wide takes (10 + 31)
    // / 32 * 4 = 4 bytes.
    const std::uint64_t mask_stride = (std::uint64_t(w) + 31) / 32 * 4;
    const std::uint64_t mask_at = at;
    // Some writers leave out the mask of 32-bit images; they carry their own alpha.
    const bool has_mask = mask_at + mask_stride * h <= b.size();
    if (!has_mask && bpp != 32) return make_error("invalid ICO: bitmap mask is truncated");

    Image out;
    out.width = w;
    out.height = h;
    out.rgba.resize(std::size_t(w) * h * 4);
    bool any_alpha = false;
    for (std::uint32_t y = 0; y < h; ++y) {
        // Rows are stored bottom-up, so output row y reads stored row h - 1 - y.
        const std::uint8_t* row = b.data() + colour_at + colour_stride * (h - 1 - y);
        std::uint8_t* dst = out.rgba.data() + std::size_t(y) * w * 4;
        for (std::uint32_t x = 0; x < w; ++x, dst += 4) {
            if (bpp == 32 || bpp == 24) {
                const std::uint8_t* p = row + std::size_t(x) * (bpp / 8);
                // Stored order is blue, green, red, with alpha fourth at 32 bits, so the first and
                // third channels swap.
                dst[0] = p[2];
                dst[1] = p[1];
                dst[2] = p[0];
                dst[3] = bpp == 32 ? p[3] : 255;
                // Tracked so that a 32-bit image whose alpha bytes are all zero gets its
                // transparency from the mask instead.
                any_alpha = any_alpha || (bpp == 32 && p[3] != 0);
                continue;
            }
            const std::uint32_t bit = x * bpp;
            // Pixels under 8 bits are packed from the high bit down. At 4 bits, x = 3 is bit 12 in
            // byte 1, shifted right by 8 - 4 - 4 = 0, which takes the low nibble.
            const std::uint32_t index = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
            // An index past the palette's size fails the whole decode instead of reading beyond
            // the palette.
            if (index >= palette_size) return make_error("invalid ICO: palette index out of range");
            const std::uint8_t* colour = b.data() + palette_at + std::size_t(index) * 4;
            dst[0] = colour[2];
            dst[1] = colour[1];
            dst[2] = colour[0];
            dst[3] = 255;
        }
    }
    // The mask decides transparency, except for 32-bit images that carry alpha of their own.
    if (has_mask && !(bpp == 32 && any_alpha)) {
        for (std::uint32_t y = 0; y < h; ++y) {
            const std::uint8_t* row = b.data() + mask_at + mask_stride * (h - 1 - y);
            std::uint8_t* dst = out.rgba.data() + std::size_t(y) * w * 4;
            for (std::uint32_t x = 0; x < w; ++x) {
                // A set mask bit makes the pixel fully transparent, and a clear one makes it
                // opaque, replacing any alpha from the colour pass.
                const bool transparent = (row[x / 8] >> (7 - x % 8)) & 1;
                dst[std::size_t(x) * 4 + 3] = transparent ? 0 : 255;
            }
        }
    }
    return out;
}

Result<Image> decode_ico(std::span<const std::uint8_t> bytes) {
    // The count is read at offset 4, and those bytes are known to be present only when this runs
    // after `is_ico`.
    const std::uint16_t count = u16_at(bytes, 4);
    if (count == 0) return make_error("invalid ICO: no images");
    // Each directory entry is 16 bytes after a 6-byte header, and the size_t widening keeps even
    // 65535 entries from overflowing the sum.
    if (6 + std::size_t(count) * 16 > bytes.size())
        return make_error("invalid ICO: directory is truncated");
    // The largest image, and of equal sizes the deepest.
    std::size_t best = 0;
    std::uint64_t best_rank = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = 6 + i * 16;
        // A stored width or height of 0 counts as 256.
        const std::uint64_t w = bytes[entry] ? bytes[entry] : 256;
        const std::uint64_t h = bytes[entry + 1] ? bytes[entry + 1] : 256;
        // The pixel area sits above an 8-bit field holding the entry's depth, capped at 255, so
        // area decides first and depth breaks ties. For example, 32 x 32 at depth 32 ranks 1024 <<
        // 8 | 32 = 262176.
        const std::uint64_t rank =
            (w * h) << 8 | std::min<std::uint16_t>(u16_at(bytes, entry + 6), 255);
        // Entry 0 is always taken first, so when every rank is equal the first entry wins.
        if (i == 0 || rank > best_rank) {
            best = i;
            best_rank = rank;
        }
    }
    const std::size_t entry = 6 + best * 16;
    const std::uint64_t size = u32_at(bytes, entry + 8);
    const std::uint64_t offset = u32_at(bytes, entry + 12);
    // The offset and size are held in 64 bits, so a large offset cannot wrap the sum past this
    // bound. An entry with zero size is refused too.
    if (offset + size > bytes.size() || size == 0)
        return make_error("invalid ICO: image data is truncated");
    auto data = bytes.subspan(offset, size);
    // An entry may hold a whole PNG file, and anything else is read as a bitmap that starts at its
    // header.
    if (is_png(data)) return decode_png(data);
    return decode_ico_bitmap(data);
}

}  // namespace

Status check_image_size(std::uint64_t width, std::uint64_t height) {
    // A zero side fails before the limits are checked, so no decoder sizes a buffer from an empty
    // header.
    if (width == 0 || height == 0)
        return make_error(fmt::format("image has no pixels ({} x {})", width, height));
    // The `||` checks both sides before the product is formed, so with 64-bit operands the product
    // is only computed for bounded sides.
    if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels) {
        return make_error(
            fmt::format("image of {} x {} pixels is too large (at most {} per side and {} in all)",
                        width, height, kMaxImageSide, kMaxImagePixels));
    }
    return ok_status();
}

Result<Image> image_from_rgba(std::vector<std::uint8_t> rgba, std::uint32_t width,
                              std::uint32_t height) {
    TC_TRY(check_image_size(width, height));
    // Computed in 64 bits after the size check; for example, 16 x 16 needs 1024 bytes, and any
    // longer or shorter buffer is refused.
    const std::uint64_t needed = std::uint64_t(width) * height * 4;
    if (rgba.size() != needed) {
        return make_error(
            fmt::format("rgba has {} bytes, but a {} x {} image needs {} (width x height x 4)",
                        rgba.size(), width, height, needed));
    }
    return Image{std::move(rgba), width, height};
}

Result<Image> decode_image(std::span<const std::uint8_t> bytes) {
    // PNG is tested first, and bytes that match neither format are refused without further
    // parsing.
    if (is_png(bytes)) return decode_png(bytes);
    if (is_ico(bytes)) return decode_ico(bytes);
    return make_error("unsupported image format (expected PNG or ICO)");
}

}  // namespace tc
