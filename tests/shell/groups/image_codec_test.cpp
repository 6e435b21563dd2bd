/*
 * Checks decode_image and image_from_rgba against inputs the test builds itself. Valid PNGs come
 * from libpng's simplified writer. Broken PNG headers and ICO containers are assembled byte by
 * byte with the endian writers, put_chunk and its CRC, so a test controls exactly which size or
 * field the decoder has to refuse. Each table case pairs an input with either the expected RGBA
 * bytes or the expected start of the error message. Every successful decode must give a 2 x 2
 * image.
 */
#include "shell/groups/image_codec.h"

#include <gtest/gtest.h>
#include <png.h>

#include <string>

namespace tc {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Encodes tightly packed 8-bit RGBA rows of width x height pixels. The first write_to_memory call
// passes no buffer, so libpng only reports the needed size in `size`. The second call writes into
// a buffer of that size, and the final resize keeps just the bytes actually written.
Bytes encode_png(const Bytes& rgba, std::uint32_t width, std::uint32_t height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr));
    Bytes out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr));
    out.resize(size);
    return out;
}

// The writers append the most significant byte first for PNG fields, and the least significant
// byte first for ICO and bitmap fields. For example, put_u32_be(0x01020304) appends 01 02 03 04,
// and put_u16_le(0x0102) appends 02 01.
void put_u32_be(Bytes& out, std::uint32_t v) {
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
void put_u16_le(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_u32_le(Bytes& out, std::uint32_t v) {
    for (int shift : {0, 8, 16, 24}) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Bitwise CRC-32 in the reflected form that PNG chunks carry. It starts from all ones, shifts
// right one bit at a time, folds in the polynomial whenever the dropped bit is 1, and inverts the
// result at the end.
std::uint32_t crc32_of(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xffffffffu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // `0u - (crc & 1)` is all ones when the low bit is set and zero otherwise, so the
        // polynomial is XORed in without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// Appends one PNG chunk: the big-endian data length, the four-letter type, the data, then a CRC.
// The CRC covers the type and data but not the length, which is why `start` is taken after the
// length is written.
void put_chunk(Bytes& out, const char* type, const Bytes& data) {
    put_u32_be(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_u32_be(out, crc32_of(out.data() + start, out.size() - start));
}

// A well-formed PNG header that claims `width` × `height` RGBA pixels, with a few bytes of
// image data: enough for a reader that trusts the header to allocate the whole claim.
Bytes png_claiming(std::uint32_t width, std::uint32_t height) {
    // PNG signature, followed by IHDR, one IDAT and IEND. Each chunk gets a valid CRC, so only the
    // claimed dimensions are unusual.
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes ihdr;
    put_u32_be(ihdr, width);
    put_u32_be(ihdr, height);
    // Bit depth 8 and colour type 6 (RGBA), then zero for the compression, filter and interlace
    // methods.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    put_chunk(out, "IHDR", ihdr);
    put_chunk(out, "IDAT", {0x78, 0x9c, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01});
    put_chunk(out, "IEND", {});
    return out;
}

// An ICO with one entry holding `payload` (a PNG or a bitmap).
Bytes ico_with(const Bytes& payload, std::uint8_t width, std::uint8_t height, std::uint16_t bpp) {
    // Icon directory header: reserved 0, type 1, one entry.
    Bytes out;
    put_u16_le(out, 0);
    put_u16_le(out, 1);
    put_u16_le(out, 1);
    // The entry's width and height bytes, then its colour count and reserved byte, both 0.
    out.insert(out.end(), {width, height, 0, 0});
    put_u16_le(out, 1);
    put_u16_le(out, bpp);
    put_u32_le(out, static_cast<std::uint32_t>(payload.size()));
    // The entry's data begins right after the 6-byte header and the single 16-byte entry: 6 + 16 =
    // 22.
    put_u32_le(out, 22);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// A bottom-up bitmap as ICO entries hold it: header, palette, colour rows, mask rows.
Bytes ico_bitmap(std::int32_t width, std::int32_t height, std::uint16_t bpp, const Bytes& palette,
                 const Bytes& colour_rows, const Bytes& mask_rows) {
    // A 40-byte info header comes first, then the palette and the rows, with no file header in
    // front.
    Bytes out;
    put_u32_le(out, 40);
    put_u32_le(out, static_cast<std::uint32_t>(width));
    // The header height counts colour rows plus mask rows, so an icon 2 pixels high writes 4 here.
    put_u32_le(out, static_cast<std::uint32_t>(height * 2));
    put_u16_le(out, 1);
    put_u16_le(out, bpp);
    // Six zero fields: compression, image size, both resolutions and both palette counts.
    for (int i = 0; i < 6; ++i) put_u32_le(out, 0);
    out.insert(out.end(), palette.begin(), palette.end());
    out.insert(out.end(), colour_rows.begin(), colour_rows.end());
    out.insert(out.end(), mask_rows.begin(), mask_rows.end());
    return out;
}

const Bytes kPixels = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 255};  // 2 x 2

TEST(ImageCodec, DecodesPngAndIco) {
    // 32-bit bitmap, rows bottom-up in BGRA, mask all opaque (alpha is its own).
    const Bytes bgra_rows = {255, 0, 0, 0, 30, 20, 10, 255, 0, 0, 255, 255, 0, 255, 0, 128};
    // Each mask row is padded to 4 bytes, so 2 rows take 8 bytes. All-zero bits leave every pixel
    // unmasked, which is why the colour bytes' own alpha decides transparency here.
    const Bytes opaque_mask(8, 0);
    // 1-bit bitmap: palette black, white; rows bottom-up; mask makes the top-left transparent.
    const Bytes palette = {0, 0, 0, 0, 255, 255, 255, 0};
    const Bytes bits = {0x40, 0, 0, 0, 0x80, 0, 0, 0};  // bottom row: 0 1; top row: 1 0
    const Bytes mask = {0x00, 0, 0, 0, 0x80, 0, 0, 0};  // top row: x0 transparent
    // In the 1-bit case the top row reads palette entries 1 then 0, and its first mask bit is set.
    // That gives white with alpha 0, then opaque black. The bottom row reads 0 then 1 with no mask
    // bits, giving opaque black then opaque white. The expected RGBA lists the top row first,
    // matching that trace.
    static const struct {
        const char* name;
        Bytes file;
        Bytes rgba;
    } cases[] = {
        {"png", encode_png(kPixels, 2, 2), kPixels},
        {"ico with png", ico_with(encode_png(kPixels, 2, 2), 2, 2, 32), kPixels},
        {"ico 32-bit", ico_with(ico_bitmap(2, 2, 32, {}, bgra_rows, opaque_mask), 2, 2, 32),
         kPixels},
        {"ico 1-bit",
         ico_with(ico_bitmap(2, 2, 1, palette, bits, mask), 2, 2, 1),
         {255, 255, 255, 0, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
    };
    for (const auto& c : cases) {
        auto image = decode_image(c.file);
        // gtest evaluates the streamed message only when the assertion fails, so error() is read
        // only for a failed decode.
        ASSERT_TRUE(image.ok()) << c.name << ": " << image.error().message;
        EXPECT_EQ(image->width, 2u) << c.name;
        EXPECT_EQ(image->height, 2u) << c.name;
        EXPECT_EQ(image->rgba, c.rgba) << c.name;
    }
}

TEST(ImageCodec, RefusesBrokenAndOversizedInput) {
    const Bytes png = encode_png(kPixels, 2, 2);
    // Keeps only the first half of a valid PNG, so the failure comes from libpng partway through
    // reading.
    const Bytes truncated(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
    Bytes cut_ico = ico_with(ico_bitmap(2, 2, 32, {}, Bytes(16, 1), Bytes(8, 0)), 2, 2, 32);
    // The directory still records the full payload size, so once the last 20 bytes are cut, the
    // entry's data reaches past the end of the file.
    cut_ico.resize(cut_ico.size() - 20);
    // Sizes are refused from the headers alone. 100000 is over 16384 per side. 16384 x 1025 =
    // 16793600 is over 16777216 = 16384 x 1024, even though each side is allowed. The huge bitmap
    // has 0 for width and height in its directory entry and is judged by its bitmap header. The
    // 24-bit case needs two rows of 6 bytes, each padded to 8, so 16 bytes, but gets 4. The cut
    // directory claims 3 entries but holds only 2 bytes of one.
    static const struct {
        const char* name;
        Bytes file;
        std::string error_start;
    } cases[] = {
        {"truncated png", truncated, "invalid PNG: "},
        {"huge png header", png_claiming(100000, 100000),
         "image of 100000 x 100000 pixels is too large (at most 16384 per side and 16777216 in "
         "all)"},
        {"too many pixels", png_claiming(16384, 1025), "image of 16384 x 1025 pixels is too large"},
        {"zero width", png_claiming(0, 5), "invalid PNG: "},
        {"huge ico bitmap", ico_with(ico_bitmap(100000, 100000, 32, {}, {}, {}), 0, 0, 32),
         "image of 100000 x 100000 pixels is too large"},
        {"ico data past the end", cut_ico, "invalid ICO: image data is truncated"},
        {"ico directory cut", {0, 0, 1, 0, 3, 0, 16, 16}, "invalid ICO: directory is truncated"},
        {"ico without images", {0, 0, 1, 0, 0, 0}, "invalid ICO: no images"},
        {"ico bitmap colours cut", ico_with(ico_bitmap(2, 2, 24, {}, Bytes(4, 0), {}), 2, 2, 24),
         "invalid ICO: bitmap data is truncated"},
        {"ico 16-bit", ico_with(ico_bitmap(2, 2, 16, {}, Bytes(16, 0), Bytes(8, 0)), 2, 2, 16),
         "invalid ICO: unsupported bit depth 16"},
        {"gif",
         {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0},
         "unsupported image format (expected PNG or ICO)"},
        {"empty", {}, "unsupported image format (expected PNG or ICO)"},
    };
    for (const auto& c : cases) {
        auto image = decode_image(c.file);
        ASSERT_FALSE(image.ok()) << c.name;
        // rfind with position 0 returns 0 only if the message starts with error_start, so these
        // cases pin just the stable start of the messages.
        EXPECT_EQ(image.error().message.rfind(c.error_start, 0), 0u)
            << c.name << ": " << image.error().message;
    }
}

TEST(ImageCodec, RgbaMustMatchTheSize) {
    // On success the pixels come back unchanged; the failures below must match the whole message.
    auto made = image_from_rgba(kPixels, 2, 2);
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(made->rgba, kPixels);
    static const struct {
        std::size_t bytes;
        std::uint32_t width, height;
        const char* error;
    } cases[] = {
        {15, 2, 2, "rgba has 15 bytes, but a 2 x 2 image needs 16 (width x height x 4)"},
        {17, 2, 2, "rgba has 17 bytes, but a 2 x 2 image needs 16 (width x height x 4)"},
        {0, 0, 0, "image has no pixels (0 x 0)"},
        {4, 1, 100000,
         "image of 1 x 100000 pixels is too large (at most 16384 per side and 16777216 in all)"},
    };
    for (const auto& c : cases) {
        // Only the byte count matters, not the filler value. The 0 x 0 case passes 0 bytes, which
        // matches 0 x 0 x 4, and is still refused for having no pixels. The 1 x 100000 case gets 4
        // bytes where 400000 are needed, yet the size limit is reported, so the limits are checked
        // before the length.
        auto image = image_from_rgba(Bytes(c.bytes, 7), c.width, c.height);
        ASSERT_FALSE(image.ok()) << c.error;
        EXPECT_EQ(image.error().message, c.error);
    }
}

}  // namespace
}  // namespace tc
