// The page files compiled into the program and the lookup the shell's built-in application
// host reads them through. The tables are fixed data built in; nothing here is outside input.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tc {

// One stored page file; its bytes are Brotli-compressed.
struct AssetFile {
    std::string_view path;
    std::span<const std::uint8_t> bytes;
};

// The content-security hashes of one HTML page.
struct PageCspHashes {
    std::string_view path;
    std::span<const std::string_view> hashes;
};

// Refers to fixed data only, so it owns no heap memory.
struct EmbeddedAssets {
    std::span<const AssetFile> files;
    // Carried: the shell applies no content-security hashes (csp_hashes has no caller).
    std::span<const std::string_view> globalCspHashes;
    std::span<const PageCspHashes> htmlCspHashes;  // carried, as globalCspHashes
};

class AssetLookup {
public:
    virtual ~AssetLookup() = default;

    virtual void prepare_assets(std::string_view path) = 0;
    // The decoded bytes of the file at `path`; none when absent or not valid Brotli.
    virtual std::optional<std::vector<std::uint8_t>> get_asset(std::string_view path) const = 0;
    // Every (path, stored bytes) entry. Nothing in the shell iterates the files.
    virtual std::span<const AssetFile> iterate_assets() const = 0;
    // The hashes for every page, then the page's own. Nothing in the shell asks for them.
    virtual std::vector<std::string_view> csp_hashes(std::string_view html_path) const = 0;
};

// Boxes the record behind the lookup interface; the box owns only itself.
class EmbeddedAssetLookup final : public AssetLookup {
public:
    explicit EmbeddedAssetLookup(EmbeddedAssets assets) : m_assets(assets) {}

    void prepare_assets(std::string_view) override {}
    std::optional<std::vector<std::uint8_t>> get_asset(std::string_view path) const override;
    std::span<const AssetFile> iterate_assets() const override { return m_assets.files; }
    std::vector<std::string_view> csp_hashes(std::string_view html_path) const override;

private:
    EmbeddedAssets m_assets;
};

// Decodes a complete Brotli stream; none when it is not one.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stored);

}  // namespace tc
