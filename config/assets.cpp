/*
 * Decodes the Brotli-compressed page files compiled into the program and answers lookups over
 * them. get_asset finds an entry by exact path with a linear scan and decodes it again on every
 * call, so nothing decoded is cached. csp_hashes joins the global hashes with those of each entry
 * whose path matches the page.
 */
#include "config/assets.h"

#include <brotli/decode.h>

#include <memory>

namespace tc {

std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stored) {
    constexpr std::size_t kBufferSize = 4096;
    // The unique_ptr destroys the decoder on every return path, including each early failure
    // below.
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder) return std::nullopt;

    std::vector<std::uint8_t> out;
    std::uint8_t output[kBufferSize];
    std::size_t offset = 0;
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
    while (true) {
        // Feed at most one input buffer's worth at a time.
        std::size_t chunk = std::min(kBufferSize, stored.size() - offset);
        const std::uint8_t* next_in = stored.data() + offset;
        std::size_t avail_in = chunk;
        // Drains output in 4096-byte pieces until the decoder stops asking for room, so one small
        // input chunk can still yield many output pieces.
        do {
            std::uint8_t* next_out = output;
            std::size_t avail_out = kBufferSize;
            result = BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out,
                                                   &next_out, nullptr);
            out.insert(out.end(), output, next_out);
        } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
        // avail_in is what the decoder left unread, so offset advances only by the bytes consumed;
        // for example, a 4096-byte chunk with 96 left over moves it by 4000.
        offset += chunk - avail_in;
        if (result == BROTLI_DECODER_RESULT_SUCCESS) {
            // Bytes after the end of the stream mean the entry is not one Brotli stream.
            if (offset != stored.size()) return std::nullopt;
            return out;
        }
        if (result == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
        // Needs more input: truncated when there is none left.
        if (offset == stored.size()) return std::nullopt;
    }
}

std::optional<std::vector<std::uint8_t>> EmbeddedAssetLookup::get_asset(
    std::string_view path) const {
    for (const auto& file : m_assets.files) {
        if (file.path == path) return brotli_decode(file.bytes);
    }
    return std::nullopt;
}

std::vector<std::string_view> EmbeddedAssetLookup::csp_hashes(std::string_view html_path) const {
    std::vector<std::string_view> hashes(m_assets.globalCspHashes.begin(),
                                         m_assets.globalCspHashes.end());
    for (const auto& page : m_assets.htmlCspHashes) {
        if (page.path == html_path)
            hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
    }
    return hashes;
}

}  // namespace tc
