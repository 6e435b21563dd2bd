/*
 * Tests icon decoding and window-icon selection. Small PNGs are encoded with the libpng simplified
 * API and decoded again to check how alpha is turned into RGBA. Damaged files must fail with an
 * "invalid PNG: " message. Window sizes are mapped to icons from the embedded set, and each icon
 * in the set must decode at its stated size with a transparent corner and an opaque centre.
 */
#include "config/default_icon.h"

#include <gtest/gtest.h>
#include <png.h>

#include "config/icon_set.h"

namespace tc {
namespace {

// Encodes a 2x2 image; `format` is PNG_FORMAT_RGBA or PNG_FORMAT_RGB.
std::vector<std::uint8_t> encode_png(const std::vector<std::uint8_t>& pixels,
                                     std::uint32_t format) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 2;
    image.height = 2;
    image.format = format;
    png_alloc_size_t size = 0;
    // The first call, with no buffer, only reports the size needed. The second call writes into a
    // buffer of that size.
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr));
    std::vector<std::uint8_t> out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr));
    out.resize(size);
    return out;
}

TEST(DecodeIconPng, AlphaRules) {
    static const struct {
        const char* name;
        std::uint32_t format;
        std::vector<std::uint8_t> pixels;
        std::vector<std::uint8_t> rgba;
    } cases[] = {
        {"own alpha kept",
         PNG_FORMAT_RGBA,
         {10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255, 1, 2, 3, 0},
         {10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255, 1, 2, 3, 0}},
        {"all-zero alpha is an all-zero mask: opaque",
         PNG_FORMAT_RGBA,
         {10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0, 1, 2, 3, 0},
         {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 1, 2, 3, 255}},
        {"no alpha channel: opaque",
         PNG_FORMAT_RGB,
         {10, 20, 30, 40, 50, 60, 70, 80, 90, 1, 2, 3},
         {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 1, 2, 3, 255}},
    };
    for (const auto& c : cases) {
        auto image = decode_icon_png(encode_png(c.pixels, c.format));
        ASSERT_TRUE(image.ok()) << c.name << ": " << image.error().message;
        EXPECT_EQ(image->width, 2u) << c.name;
        EXPECT_EQ(image->height, 2u) << c.name;
        EXPECT_EQ(image->rgba, c.rgba) << c.name;
    }
}

TEST(DecodeIconPng, BrokenFilesAreErrors) {
    // Sixteen bytes of 7 make a valid 2x2 RGBA image, which is cut in half below to produce a
    // truncated file.
    auto good = encode_png(std::vector<std::uint8_t>(16, 7), PNG_FORMAT_RGBA);
    const std::vector<std::uint8_t> inputs[] = {
        {},
        {1, 2, 3, 4},
        std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 2),
    };
    for (const auto& input : inputs) {
        auto image = decode_icon_png(input);
        ASSERT_FALSE(image.ok()) << input.size();
        EXPECT_EQ(image.error().message.rfind("invalid PNG: ", 0), 0u) << image.error().message;
    }
}

TEST(WindowIcon, TakenAtTheStandardSizeOr32WhenUnknown) {
    static const struct {
        std::int32_t width, height;
        std::uint32_t expected;  // 0: no icon
    } cases[] = {
        {0, 0, 32},      {-1, -20, 32}, {0, 32, 32}, {16, 16, 16},
        {256, 256, 256}, {20, 20, 0},   {48, 32, 0},
    };
    for (const auto& c : cases) {
        auto icon = load_window_icon_at(c.width, c.height);
        if (c.expected == 0) {
            EXPECT_FALSE(icon) << c.width << "x" << c.height;
            continue;
        }
        ASSERT_TRUE(icon) << c.width << "x" << c.height;
        EXPECT_EQ(icon->width, c.expected);
        EXPECT_EQ(icon->height, c.expected);
        EXPECT_EQ(icon->rgba.size(), std::size_t{c.expected} * c.expected * 4);
    }
}

TEST(WindowIcon, EverySizeOfTheSetDecodesWithTransparentCorners) {
    std::vector<std::uint32_t> sizes;
    for (const auto& entry : embedded_icon_set()) {
        sizes.push_back(entry.size);
        auto image = decode_icon_png(entry.png);
        ASSERT_TRUE(image.ok()) << entry.size;
        EXPECT_EQ(image->width, entry.size);
        EXPECT_EQ(image->height, entry.size);
        EXPECT_EQ(image->rgba[3], 0) << "top-left corner of " << entry.size;
        // Byte offset of the middle pixel. For size 16 it is (8*16+8)*4 = 544, and the alpha byte
        // is at 547.
        const std::size_t centre = (entry.size / 2 * entry.size + entry.size / 2) * 4;
        EXPECT_EQ(image->rgba[centre + 3], 255) << "centre of " << entry.size;
    }
    // The sizes must appear in this order, so the set stays sorted from small to large.
    EXPECT_EQ(sizes, (std::vector<std::uint32_t>{16, 24, 32, 48, 64, 256}));
}

}  // namespace
}  // namespace tc
