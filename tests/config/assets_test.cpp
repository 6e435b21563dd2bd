/*
 * Tests the embedded asset lookup against real Brotli streams. Small, large and empty files must
 * decode to their exact text. Damaged streams must be refused: raw bytes, a stream cut in half,
 * and a stream followed by an extra byte. A missing path must also be refused. The tests also
 * check that CSP hashes list the global ones first, followed by those of the page that was asked
 * for.
 */
#include "config/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>

namespace tc {
namespace {

std::vector<std::uint8_t> compress(const std::string& text) {
    // Sized to the encoder's worst case, so compression of any input fits in one call. The size is
    // then trimmed to what was written.
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(
        BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}

std::string noisy_text(std::size_t size) {
    std::string text;
    // A fixed-seed linear congruential generator gives the same letters on every run. Letters
    // spread this way compress poorly, so the large stream stays large.
    std::uint32_t state = 12345;
    while (text.size() < size) {
        state = state * 1103515245u + 12345u;
        text.push_back(static_cast<char>('a' + (state >> 16) % 26));
    }
    return text;
}

TEST(AssetLookup, DecodesStoredFilesAndRefusesBrokenOnes) {
    const std::string small = "<html>hello</html>";
    const std::string large = noisy_text(50000);  // spans many 4096-byte buffers both ways
    const auto small_z = compress(small);
    const auto large_z = compress(large);
    const auto empty_z = compress("");
    // Brotli carries no checksum, so damage is only seen where the stream's structure breaks.
    const std::vector<std::uint8_t> corrupt(small.begin(), small.end());
    const std::vector<std::uint8_t> truncated(large_z.begin(),
                                              large_z.begin() + large_z.size() / 2);
    // A complete stream plus one extra byte, which must be refused rather than ignored.
    auto trailing = small_z;
    trailing.push_back(0x42);

    const AssetFile files[] = {
        {"small.html", small_z}, {"large.js", large_z},    {"empty.css", empty_z},
        {"corrupt", corrupt},    {"truncated", truncated}, {"trailing", trailing},
    };
    EmbeddedAssetLookup lookup(
        EmbeddedAssets{.files = files, .globalCspHashes = {}, .htmlCspHashes = {}});

    static const struct {
        const char* path;
        std::optional<std::string> decoded;
    } cases[] = {
        {"small.html", small},          {"large.js", large},         {"empty.css", std::string()},
        {"corrupt", std::nullopt},      {"truncated", std::nullopt}, {"trailing", std::nullopt},
        {"missing.html", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = lookup.get_asset(c.path);
        if (!c.decoded) {
            EXPECT_FALSE(got) << c.path;
            continue;
        }
        ASSERT_TRUE(got) << c.path;
        EXPECT_EQ(std::string(got->begin(), got->end()), *c.decoded) << c.path;
    }
    // Listing counts every stored file, including the ones that fail to decode.
    EXPECT_EQ(lookup.iterate_assets().size(), std::size(files));
}

TEST(AssetLookup, CspHashesAreTheGlobalOnesThenThePagesOwn) {
    const std::string_view global[] = {"'sha256-g1'", "'sha256-g2'"};
    const std::string_view page[] = {"'sha256-p1'"};
    const PageCspHashes pages[] = {{"index.html", page}};
    EmbeddedAssetLookup lookup(
        EmbeddedAssets{.files = {}, .globalCspHashes = global, .htmlCspHashes = pages});
    EXPECT_EQ(lookup.csp_hashes("index.html"),
              (std::vector<std::string_view>{"'sha256-g1'", "'sha256-g2'", "'sha256-p1'"}));
    EXPECT_EQ(lookup.csp_hashes("other.html"),
              (std::vector<std::string_view>{"'sha256-g1'", "'sha256-g2'"}));
}

}  // namespace
}  // namespace tc
