// The Context: everything compiled into the program, built once at start-up by
// generated_context on the context-creation thread and then only read by the shell.
// Nothing in it comes from outside the program.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "config/assets.h"
#include "config/image.h"
#include "config/package_info.h"
#include "config/permissions/authority.h"

namespace tc {

// How pages reach the native side; this program has the one plain pattern.
enum class BridgePattern { Brownfield };

struct Context {
    ApplicationConfig appConfig;
    std::unique_ptr<AssetLookup> assets;
    std::optional<Image> defaultWindowIcon;
    std::optional<std::vector<std::uint8_t>> appIcon;  // carried: absent, and nothing asks
    PackageInfo packageInfo;
    BridgePattern pattern = BridgePattern::Brownfield;  // carried: the one pattern there is
    PermissionAuthority permissionAuthority;
    std::optional<std::vector<std::string>> pluginScripts;
};

// Builds the complete Context, or stops the calling thread (a compiled-in text that does not
// parse); it never returns a partial record.
Context generated_context(EmbeddedAssets assets);

// The program's own icon at the standard icon size, decoded to RGBA; none when it cannot be
// loaded (which is no failure).
std::optional<Image> load_default_window_icon();

}  // namespace tc
