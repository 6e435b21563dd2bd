/*
 * Assembles the program's Context from compiled-in constants: the application config, the embedded
 * asset lookup, the default window icon, package metadata and the permission authority.
 * generated_context first resolves the compiled texts, letting test overrides replace three of
 * them. It then builds the config and the remaining parts in turn. Every parse of a compiled text
 * goes through unwrap_compiled, so a malformed value stops the program rather than leaving a field
 * unset.
 */
#include "config/context.h"

#include "config/compiled_values.h"
#include "config/permissions/manifests.h"
#include "runtime/stop.h"
#include "runtime/test_hooks.h"

namespace tc {

namespace {

// kVersionText feeds both config.version and the parsed PackageInfo version, so the two always
// agree.
constexpr std::string_view kProductName = "TallowCrest";
constexpr std::string_view kVersionText = "1.0.2";
constexpr std::string_view kIdentifier = "com.tallowcrest.desktop";
constexpr std::string_view kAuthors = "you";
constexpr std::string_view kDescription = "A new desktop application built on the app shell";
constexpr std::string_view kInternalName = "app";

// Every compiled-in text is parsed here; one that does not parse ends this thread with a
// stop at the one fixed position that all of them report.
template <class T>
T unwrap_compiled(Result<T> result) {
    if (!result.ok())
        stop_at(error_value_message(result.error()), SourcePosition{"src\\lib", 15, 14});
    return std::move(result).value();
}

// Owned, since a test variant's override is a string read from the environment.
struct CompiledTexts {
    std::string distributionUrl{kDistributionUrl};
    std::string updateEndpoint{kUpdateEndpoint};
    std::string updatePublicKey{kUpdatePublicKey};
};

// Each override is checked on its own, so a test can replace any subset of the three; a missing
// override keeps the built value.
CompiledTexts compiled_texts() {
    CompiledTexts texts;
    // Test variant only (CMake option TALLOWCREST_TEST_OVERRIDES, never in the product):
    // end-to-end tests point the program at loopback servers and a key they generate.
    using test_hooks::Override;
    if (auto v = test_hooks::override_value(Override::DistributionUrl))
        texts.distributionUrl = std::move(*v);
    if (auto v = test_hooks::override_value(Override::UpdateEndpoint))
        texts.updateEndpoint = std::move(*v);
    if (auto v = test_hooks::override_value(Override::UpdatePublicKey))
        texts.updatePublicKey = std::move(*v);
    return texts;
}

WindowConfig main_window_config() {
    WindowConfig w;
    w.label = "main";
    w.url = WebviewUrl::app("index.html");
    w.title = std::string(kProductName);
    w.width = 1280;
    w.height = 800;
    w.minWidth = 900;
    w.minHeight = 600;
    return w;
}

ApplicationConfig build_application_config(const CompiledTexts& texts) {
    std::string app_name(kProductName);
    std::string version(kVersionText);
    std::string identifier(kIdentifier);

    AppSettings app;
    app.windows.push_back(main_window_config());

    // The development address always comes from the fixed constant; only the distribution address
    // can be replaced by a test override.
    auto development_url = unwrap_compiled(parse_url(kDevelopmentUrl));
    auto distribution_url = unwrap_compiled(parse_url(texts.distributionUrl));
    BuildSettings build(std::move(development_url),
                        DistributionLocation::address(std::move(distribution_url)));

    PackagingSettings packaging;
    packaging.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                       "icons/icon.icns", "icons/icon.ico"};
    packaging.windows.webviewDistribution.kind = WebviewDistribution::Kind::DownloadBootstrapper;
    packaging.windows.webviewDistribution.silent = true;
    packaging.linuxPackaging = default_linux_packaging();
    packaging.macos = default_macos_packaging();
    packaging.ios = default_ios_packaging();
    packaging.android = AndroidPackaging{};

    // The update service reads this entry as JSON: endpoints is a one-element array holding the
    // endpoint, which may be overridden, and pubkey holds the key text.
    JsonValue updater = JsonValue::object();
    updater["endpoints"] = JsonValue::array({texts.updateEndpoint});
    updater["pubkey"] = texts.updatePublicKey;
    std::unordered_map<std::string, JsonValue> plugins;
    plugins.emplace("updater", std::move(updater));

    // BuildSettings has no default constructor, so it is moved in through the constructor before
    // the other members are assigned.
    ApplicationConfig config(std::move(build));
    config.appName = std::move(app_name);
    config.version = std::move(version);
    config.identifier = std::move(identifier);
    config.app = std::move(app);
    config.packaging = std::move(packaging);
    config.plugins = std::move(plugins);
    return config;
}

}  // namespace

// Takes the asset tables by value, but the lookup copies only spans, so the data they point to
// must outlive the returned Context.
Context generated_context(EmbeddedAssets assets) {
    const CompiledTexts texts = compiled_texts();
    ApplicationConfig app_config = build_application_config(texts);

    std::unique_ptr<AssetLookup> asset_lookup = std::make_unique<EmbeddedAssetLookup>(assets);

    std::optional<Image> icon = load_default_window_icon();

    PackageInfo package_info{
        .name = std::string(kProductName),
        .version = unwrap_compiled(parse_semantic_version(std::string(kVersionText))),
        .authors = kAuthors,
        .description = kDescription,
        .internalName = kInternalName,
    };

    // The manifests are used twice: first they are read to derive the allowed-command grants, then
    // they are moved into the authority, so the grants must be built before that move.
    ManifestMap manifests = build_permission_manifests();
    CommandGrantMap allowed = unwrap_compiled(build_allowed_commands(manifests));
    PermissionTables tables;
    tables.allowedCommands = std::move(allowed);
    PermissionAuthority authority =
        new_permission_authority(std::move(manifests), std::move(tables));

    return Context{
        .appConfig = std::move(app_config),
        .assets = std::move(asset_lookup),
        .defaultWindowIcon = std::move(icon),
        .appIcon = std::nullopt,
        .packageInfo = std::move(package_info),
        .pattern = BridgePattern::Brownfield,
        .permissionAuthority = std::move(authority),
        .pluginScripts = std::nullopt,
    };
}

}  // namespace tc
