/*
 * Checks the configuration context built from compiled values: identity, the one window,
 * addresses, updater settings, security, packaging, icon and permission tables. One context is
 * built for the whole suite. The override tests set environment variables, build a context of
 * their own and expect the test variant to honour the variables and the product build to ignore
 * them. A broken override address must stop with the fixed source position.
 */
#include "config/context.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "config/compiled_values.h"
#include "runtime/stop.h"
#include "runtime/test_hooks.h"

namespace tc {
namespace {

class GeneratedContext : public ::testing::Test {
protected:
    // Built once for the whole suite and shared read-only by every test, so no test may change it.
    static void SetUpTestSuite() { s_context = new Context(generated_context(EmbeddedAssets{})); }
    static void TearDownTestSuite() {
        delete s_context;
        s_context = nullptr;
    }
    const Context& ctx() { return *s_context; }
    const ApplicationConfig& cfg() { return s_context->appConfig; }

    static Context* s_context;
};
Context* GeneratedContext::s_context = nullptr;

TEST_F(GeneratedContext, ProductIdentity) {
    EXPECT_EQ(cfg().appName, "TallowCrest");
    EXPECT_EQ(cfg().version, "1.0.2");
    EXPECT_EQ(cfg().identifier, "com.tallowcrest.desktop");
    EXPECT_EQ(cfg().identifier.size(), 23u);
    EXPECT_FALSE(cfg().schema);
    EXPECT_FALSE(cfg().mainBinaryName);

    const auto& info = ctx().packageInfo;
    EXPECT_EQ(info.name, *cfg().appName);
    EXPECT_EQ(info.version, parse_semantic_version("1.0.2").value());
    EXPECT_EQ(info.version.major, 1u);
    EXPECT_EQ(info.version.minor, 0u);
    EXPECT_EQ(info.version.patch, 2u);
    EXPECT_TRUE(info.version.pre.empty());
    EXPECT_TRUE(info.version.build.empty());
    EXPECT_EQ(info.authors, "you");
    EXPECT_EQ(info.internalName, "app");
    EXPECT_FALSE(info.description.empty());

    EXPECT_FALSE(ctx().appIcon);
    EXPECT_FALSE(ctx().pluginScripts);
    EXPECT_EQ(ctx().pattern, BridgePattern::Brownfield);
}

TEST_F(GeneratedContext, OneMainWindowThatDiffersFromDefaultsOnlyInSize) {
    ASSERT_EQ(cfg().app.windows.size(), 1u);
    // A default-constructed window with only title and sizes changed. Comparing whole objects
    // catches any other field that drifts from its default.
    WindowConfig expected;
    expected.title = "TallowCrest";
    expected.width = 1280;
    expected.height = 800;
    expected.minWidth = 900;
    expected.minHeight = 600;
    EXPECT_EQ(cfg().app.windows[0], expected);
    EXPECT_EQ(cfg().app.windows[0].label, "main");
    EXPECT_EQ(cfg().app.windows[0].url, WebviewUrl::app("index.html"));
}

TEST_F(GeneratedContext, AddressesAndUpdaterSettings) {
    const auto& build = cfg().build;
    EXPECT_EQ(build.developmentUrl.scheme(), "https");
    EXPECT_EQ(build.developmentUrl.pathname(), "/login");
    ASSERT_TRUE(build.distributionUrl);
    ASSERT_EQ(build.distributionUrl->kind, DistributionLocation::Kind::Address);
    const Url& hosted = *build.distributionUrl->url;
    EXPECT_EQ(hosted.pathname(), "/login");
    EXPECT_FALSE(build.skipDevServerWait);
    EXPECT_TRUE(build.removeUnusedCommands);

    ASSERT_EQ(cfg().plugins.size(), 1u);
    EXPECT_EQ(cfg().plugins.count("tray"), 0u);
    const JsonValue& updater = cfg().plugins.at("updater");
    // Keys are written in byte order: "endpoints" before "pubkey".
    auto text = updater.dump();
    EXPECT_EQ(text.rfind("{\"endpoints\":[\"", 0), 0u) << text;
    EXPECT_LT(text.find("\"endpoints\""), text.find("\"pubkey\""));
    ASSERT_EQ(updater.size(), 2u);
    ASSERT_EQ(updater["endpoints"].size(), 1u);
    auto endpoint = parse_url(updater["endpoints"][0].get<std::string>());
    ASSERT_TRUE(endpoint.ok());
    // When the endpoint override is set in the environment, the endpoint's parts can differ from
    // the compiled ones, so they are checked only without it.
    if (!std::getenv("TALLOWCREST_TEST_UPDATE_ENDPOINT")) {
        EXPECT_EQ(endpoint->scheme(), "https");
        // The update endpoint is expected on the same host as the hosted distribution address.
        EXPECT_EQ(endpoint->host(), hosted.host());
        EXPECT_EQ(endpoint->pathname(), "/desktop-updates/latest.json");
    }
    EXPECT_TRUE(updater["pubkey"].is_string());
}

TEST_F(GeneratedContext, SecurityAndPackaging) {
    const auto& app = cfg().app;
    EXPECT_FALSE(app.security.contentSecurityPolicy);
    EXPECT_TRUE(app.security.capabilities.empty());
    EXPECT_FALSE(app.security.freezePrototype);
    EXPECT_FALSE(app.trayIcon);
    EXPECT_FALSE(app.appDirectoriesOverride);

    const auto& p = cfg().packaging;
    EXPECT_EQ(p.targets.kind, PackageTargets::Kind::All);
    EXPECT_EQ(p.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                 "icons/128x128@2x.png", "icons/icon.icns",
                                                 "icons/icon.ico"}));
    EXPECT_EQ(p.windows.webviewDistribution.kind, WebviewDistribution::Kind::DownloadBootstrapper);
    EXPECT_TRUE(p.windows.webviewDistribution.silent);
    EXPECT_TRUE(p.windows.webviewDistribution.runtimeFolder.empty());
    EXPECT_EQ(p.linuxPackaging.rpm.release, "1");
    EXPECT_TRUE(p.linuxPackaging.deb.files.empty());
    EXPECT_EQ(p.macos.minimumSystemVersion, "10.13");
    EXPECT_EQ(p.macos.diskImageWindowWidth, 660u);
    EXPECT_EQ(p.macos.diskImageWindowHeight, 400u);
    EXPECT_EQ(p.macos.appPosition.x, 180u);
    EXPECT_EQ(p.macos.applicationFolderPosition.x, 480u);
    EXPECT_EQ(p.ios.minimumSystemVersion, "15.0");
    EXPECT_EQ(p.android.minSdkVersion, 24u);
    EXPECT_FALSE(p.android.versionCode);
    EXPECT_TRUE(p.enabled);
    EXPECT_FALSE(p.produceUpdateArtifacts);
}

TEST_F(GeneratedContext, AssetsAreEmpty) {
    const auto& assets = *ctx().assets;
    for (const char* path : {"index.html", "", "/", "../secret"}) {
        EXPECT_FALSE(assets.get_asset(path)) << path;
        EXPECT_TRUE(assets.csp_hashes(path).empty()) << path;
    }
    EXPECT_TRUE(assets.iterate_assets().empty());
}

TEST_F(GeneratedContext, DefaultWindowIconAt32Pixels) {
    ASSERT_TRUE(ctx().defaultWindowIcon);
    const Image& icon = *ctx().defaultWindowIcon;
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    EXPECT_EQ(icon.rgba.size(), 32u * 32u * 4u);
}

TEST_F(GeneratedContext, PermissionTables) {
    EXPECT_EQ(ctx().permissionAuthority.manifests.size(), 12u);
    EXPECT_EQ(ctx().permissionAuthority.allowedCommands.size(), 101u);
    EXPECT_TRUE(ctx().permissionAuthority.deniedCommands.empty());
}

#ifdef TC_PRODUCT_VALUES
// Compiled only with the product values. It checks lengths and that the public key uses only
// base64 characters, not the values themselves.
TEST(CompiledValues, ProductTextLengths) {
    EXPECT_EQ(kDevelopmentUrl.size(), 30u);
    EXPECT_EQ(kDistributionUrl.size(), 40u);
    EXPECT_EQ(kUpdateEndpoint.size(), 62u);
    EXPECT_EQ(kUpdatePublicKey.size(), 152u);
    EXPECT_EQ(parse_url(kDevelopmentUrl)->hostname().size(), 16u);
    EXPECT_EQ(parse_url(kDistributionUrl)->hostname().size(), 26u);
    EXPECT_EQ(kUpdatePublicKey.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string_view::npos);
}
#endif

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) { setenv(name, value, 1); }
    ~ScopedEnv() { unsetenv(m_name); }

private:
    const char* m_name;
};

TEST(GeneratedContextOverrides, ReplaceTheHostedAddressEndpointAndKey) {
    // Skipped in builds whose test hooks do not enable overrides.
    if (!test_hooks::kTestVariant) GTEST_SKIP() << "only the test variant honours overrides";
    ScopedEnv a("TALLOWCREST_TEST_DISTRIBUTION_URL", "https://127.0.0.1:8443/login");
    ScopedEnv b("TALLOWCREST_TEST_UPDATE_ENDPOINT", "https://127.0.0.1:8443/latest.json");
    ScopedEnv c("TALLOWCREST_TEST_UPDATE_PUBKEY", "dGVzdA==");
    Context context = generated_context(EmbeddedAssets{});
    EXPECT_EQ(context.appConfig.build.distributionUrl->url->href(), "https://127.0.0.1:8443/login");
    const auto& updater = context.appConfig.plugins.at("updater");
    EXPECT_EQ(updater["endpoints"][0], "https://127.0.0.1:8443/latest.json");
    EXPECT_EQ(updater["pubkey"], "dGVzdA==");
}

TEST(GeneratedContextOverrides, AnAddressThatDoesNotParseStopsAtTheFixedPosition) {
    if (!test_hooks::kTestVariant) GTEST_SKIP() << "only the test variant honours overrides";
    ScopedEnv a("TALLOWCREST_TEST_DISTRIBUTION_URL", "not a url");
    // The expected text comes from the same parser, so the test follows that parser's wording.
    const auto expected_error = parse_url("not a url").error();
    try {
        generated_context(EmbeddedAssets{});
        FAIL() << "expected a stop";
    } catch (const Stop& stopped) {
        EXPECT_EQ(stopped.message(), error_value_message(expected_error));
        // The stop must report the fixed position given here, wherever the parse actually failed.
        EXPECT_EQ(stopped.where(), (SourcePosition{"src\\lib", 15, 14}));
    }
}

TEST(GeneratedContextOverrides, TheProductIgnoresThem) {
    // The override variables are set, yet the product build must still use the compiled address,
    // endpoint and key.
    if (test_hooks::kTestVariant) GTEST_SKIP() << "the test variant honours overrides";
    ScopedEnv a("TALLOWCREST_TEST_DISTRIBUTION_URL", "not a url");
    ScopedEnv b("TALLOWCREST_TEST_UPDATE_ENDPOINT", "https://127.0.0.1:8443/latest.json");
    ScopedEnv c("TALLOWCREST_TEST_UPDATE_PUBKEY", "dGVzdA==");
    Context context = generated_context(EmbeddedAssets{});
    EXPECT_EQ(context.appConfig.build.distributionUrl->url->href(),
              parse_url(kDistributionUrl)->href());
    const auto& updater = context.appConfig.plugins.at("updater");
    EXPECT_EQ(updater["endpoints"][0], std::string(kUpdateEndpoint));
    EXPECT_EQ(updater["pubkey"], std::string(kUpdatePublicKey));
}

}  // namespace
}  // namespace tc
