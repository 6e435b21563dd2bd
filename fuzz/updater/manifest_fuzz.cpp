// Feeds arbitrary text to the update manifest reader and the package selection.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updater/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto manifest = tc::parse_update_manifest(text);
    if (manifest.ok()) {
        (void)tc::select_package(*manifest, {"linux-x86_64-appimage", "linux-x86_64"}, false);
        (void)manifest->version.to_string();
    }
    return 0;
}
