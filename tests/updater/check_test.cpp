// The check against a real HTTPS server on 127.0.0.1: endpoint order, manifest reading,
// version comparison and TLS trust.
#include "updater/check.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/updater/update_peers.h"
#include "updater/manifest.h"

namespace tc {
namespace {

using testing::UpdatePeers;

// Builds the Config through parse_config, as a shipped entry would be read, with the shared test
// key's public key.
Config config_with(const std::vector<std::string>& endpoints) {
    JsonValue entry = {{"endpoints", endpoints}, {"pubkey", UpdatePeers::get().key.pubkeyBase64}};
    return parse_config(entry).value();
}

// Serves `manifest` at /files/<name> and answers its address.
std::string serve_manifest(const std::string& name, const std::string& manifest) {
    // Files go under the served folder, which the HTTPS peer exposes at /files/, so a name with
    // slashes becomes nested folders. Writing the same name again replaces the content, so loop
    // iterations reuse one address.
    auto& peers = UpdatePeers::get();
    std::filesystem::path path = std::filesystem::path(peers.served) / name;
    std::filesystem::create_directories(path.parent_path());
    testing::write_file(path.string(), manifest);
    return peers.https->url("/files/" + name);
}

// Three platform entries let tests choose by target, by installer suffix or by a caller-given
// target. The "v" prefix on the version is not kept in release.version.
const std::string kGoodManifest = R"({
    "version": "v1.2.0", "notes": "Faster ledgers", "pub_date": "2024-03-01T10:00:00+01:00",
    "platforms": {
        "linux-x86_64": {"url": "https://127.0.0.1/plain", "signature": "c2ln"},
        "linux-x86_64-appimage": {"url": "https://127.0.0.1/appimage", "signature": "c2lnMg=="},
        "windows-x86_64": {"url": "https://127.0.0.1/win", "signature": "d2lu"}
    }
})";

// The 10-second timeout leaves room for the local TLS handshake.
CheckOptions options_for(std::string current = "1.0.2") {
    CheckOptions options;
    options.currentVersion = std::move(current);
    options.timeout = std::chrono::milliseconds(10'000);
    return options;
}

TEST(UpdateCheck, OffersANewerVersionWithEveryField) {
    std::string url = serve_manifest("good.json", kGoodManifest);
    // An ok result holding a value means an update is offered, while an ok result that is empty
    // means there is none.
    auto result = check_for_update(config_with({url}), options_for());
    ASSERT_TRUE(result.ok()) << result.error().message;
    ASSERT_TRUE(result->has_value());
    const UpdateRelease& release = **result;
    EXPECT_EQ(release.currentVersion, "1.0.2");
    EXPECT_EQ(release.version, "1.2.0");
    EXPECT_EQ(release.date, "2024-03-01T10:00:00+01:00");
    EXPECT_EQ(release.body, "Faster ledgers");
    EXPECT_EQ(release.rawJson, JsonValue::parse(kGoodManifest));
    // With no target given, linux-x86_64 is chosen, and the plain entry supplies the address and
    // signature.
    EXPECT_EQ(release.target, "linux-x86_64");
    EXPECT_EQ(release.downloadUrl, "https://127.0.0.1/plain");
    EXPECT_EQ(release.signature, "c2ln");

    // The installer-suffixed key comes first; a caller's target replaces this build's.
    auto options = options_for();
    options.installer = "appimage";
    EXPECT_EQ((*check_for_update(config_with({url}), options))->downloadUrl,
              "https://127.0.0.1/appimage");
    options = options_for();
    options.target = "windows-x86_64";
    EXPECT_EQ((*check_for_update(config_with({url}), options))->downloadUrl,
              "https://127.0.0.1/win");
}

TEST(UpdateCheck, FillsTheAddressTemplate) {
    serve_manifest("linux/x86_64/1.0.2/latest.json", kGoodManifest);
    // The three placeholders become linux, x86_64 and 1.0.2, which reproduces the folder served
    // just above.
    std::string url =
        UpdatePeers::get().https->url("/files/{{target}}/{{arch}}/{{current_version}}/latest.json");
    auto result = check_for_update(config_with({url}), options_for());
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_TRUE(result->has_value());
    // Substituted values are percent-encoded: "/" becomes %2F, "?" becomes %3F and "+" becomes
    // %2B. A value therefore cannot add path segments or a query.
    EXPECT_EQ(fill_endpoint_template("https://h/{{target}}?v={{current_version}}", "1.0.0+b",
                                     "a/../b?c", "x86_64"),
              "https://h/a%2F..%2Fb%3Fc?v=1.0.0%2Bb");
}

// An update is offered only for a strictly newer version, or for an older one when allowDowngrades
// is set. An equal version is never offered, and that includes "v1.0.2" and "1.0.2+build.7",
// because build metadata is ignored. A pre-release of 1.0.2 ranks below 1.0.2.
TEST(UpdateCheck, ComparesVersions) {
    static const struct {
        const char* remote;
        bool allow_downgrades;
        bool offered;
    } cases[] = {
        {"1.0.3", false, true},         {"1.0.2", false, false}, {"v1.0.2", true, false},
        {"1.0.1", false, false},        {"1.0.1", true, true},   {"1.0.2-rc.1", false, false},
        {"1.0.2+build.7", true, false},
    };
    for (const auto& c : cases) {
        // This manifest uses the flat url and signature form with no platforms map, so any offered
        // version has a package.
        std::string manifest = std::string(R"({"version": ")") + c.remote +
                               R"(", "url": "https://127.0.0.1/p", "signature": "c2ln"})";
        std::string url = serve_manifest("version.json", manifest);
        auto options = options_for();
        options.allowDowngrades = c.allow_downgrades;
        auto result = check_for_update(config_with({url}), options);
        ASSERT_TRUE(result.ok()) << c.remote << ": " << result.error().message;
        EXPECT_EQ(result->has_value(), c.offered)
            << c.remote << " downgrades " << c.allow_downgrades;
        if (result->has_value()) {
            // Without pub_date and notes, date and body stay empty rather than holding empty
            // strings.
            EXPECT_FALSE((*result)->date.has_value());  // no pub_date
            EXPECT_FALSE((*result)->body.has_value());  // no notes
        }
    }
}

// A manifest without a package for this platform is no update while nothing in it is
// newer; only an offered version without a package is an error.
TEST(UpdateCheck, AMissingPlatformMattersOnlyForANewerVersion) {
    // A missing package matters only when the version would be offered. An equal or older version
    // without allowDowngrades gives no update, while 1.0.1 with downgrades or 1.0.3 fails naming
    // the target.
    static const struct {
        const char* remote;
        bool allow_downgrades;
        bool fails;
    } cases[] = {
        {"1.0.2", false, false}, {"1.0.1", false, false}, {"v1.0.2", true, false},
        {"1.0.1", true, true},   {"1.0.3", false, true},
    };
    for (const auto& c : cases) {
        std::string manifest =
            std::string(R"({"version": ")") + c.remote +
            R"(", "platforms": {"windows-x86_64": {"url": "https://127.0.0.1/w", "signature": "s"}}})";
        std::string url = serve_manifest("other-platform.json", manifest);
        auto options = options_for();
        options.allowDowngrades = c.allow_downgrades;
        auto result = check_for_update(config_with({url}), options);
        if (c.fails) {
            ASSERT_FALSE(result.ok()) << c.remote;
            EXPECT_NE(result.error().message.find("no package for target `linux-x86_64`"),
                      std::string::npos)
                << c.remote << ": " << result.error().message;
        } else {
            ASSERT_TRUE(result.ok()) << c.remote << ": " << result.error().message;
            EXPECT_FALSE(result->has_value()) << c.remote;
        }
    }
}

TEST(UpdateCheck, TriesEndpointsInOrder) {
    auto& peers = UpdatePeers::get();
    std::string good = serve_manifest("good.json", kGoodManifest);
    std::string not_found = peers.https->url("/status/404");
    std::string no_update = peers.https->url("/status/204");

    // A 404 moves on to the next endpoint, so the good manifest is still found.
    auto result = check_for_update(config_with({not_found, good}), options_for());
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_TRUE(result->has_value());

    result = check_for_update(config_with({no_update, good}), options_for());
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_FALSE(result->has_value());  // 204: no update, later endpoints not asked

    std::string bad_json = serve_manifest("bad.json", "{not json");
    // Invalid JSON at the first endpoint does not end the search. The error carries the second
    // endpoint's HTTP 404.
    result = check_for_update(config_with({bad_json, not_found}), options_for());
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().message.find("HTTP status 404"), std::string::npos)
        << result.error().message;
}

TEST(UpdateCheck, RefusesBadManifests) {
    // The notes value alone is kMaxManifestSize bytes, so the whole document exceeds the limit.
    std::string oversize =
        R"({"version": "2.0.0", "url": "https://127.0.0.1/p", "signature": "c2ln", "notes": ")" +
        std::string(kMaxManifestSize, 'n') + "\"}";
    static const struct {
        const char* name;
        std::string manifest;
        const char* error;
    } cases[] = {
        {"invalid JSON", "{\"version\": ", "not valid JSON"},
        {"not an object", "[1, 2]", "not a JSON object"},
        {"no version", R"({"url": "https://127.0.0.1/p", "signature": "c2ln"})",
         "missing `version`"},
        {"bad version", R"({"version": "1.2", "url": "https://127.0.0.1/p", "signature": "c2ln"})",
         "not a semantic version"},
        {"bad date",
         R"({"version": "2.0.0", "pub_date": "yesterday", "url": "https://127.0.0.1/p", "signature": "s"})",
         "RFC 3339"},
        {"no target",
         R"({"version": "2.0.0", "platforms": {"windows-x86_64": {"url": "https://x/p", "signature": "s"}}})",
         "no package for target `linux-x86_64`"},
        {"entry without signature",
         R"({"version": "2.0.0", "platforms": {"linux-x86_64": {"url": "https://x/p"}}})",
         "no `signature`"},
        {"http package", R"({"version": "2.0.0", "url": "http://127.0.0.1/p", "signature": "s"})",
         "must use https"},
        {"deep nesting",
         "{\"version\": \"2.0.0\", \"x\": " + std::string(100, '[') + std::string(100, ']') + "}",
         "nested too deeply"},
        {"oversize", oversize, "larger than"},
    };
    for (const auto& c : cases) {
        std::string url = serve_manifest("case.json", c.manifest);
        auto result = check_for_update(config_with({url}), options_for());
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_NE(result.error().message.find(c.error), std::string::npos)
            << c.name << ": " << result.error().message;
    }
}

TEST(UpdateCheck, TrustsOnlyVerifiedCertificates) {
    std::string url = serve_manifest("good.json", kGoodManifest);
    std::string ca = UpdatePeers::get().caFile;
    // The variable is read when the HTTP client is built, so the call without it does not trust
    // the test CA. It is restored before the assertion so that a failure cannot leave it unset for
    // later tests.
    unsetenv("TALLOWCREST_TEST_UPDATE_CA_FILE");  // read when the client is built
    auto untrusted = check_for_update(config_with({url}), options_for());
    setenv("TALLOWCREST_TEST_UPDATE_CA_FILE", ca.c_str(), 1);
    ASSERT_FALSE(untrusted.ok());
    EXPECT_NE(untrusted.error().message.find("secure connection"), std::string::npos)
        << untrusted.error().message;

    // The certificate names 127.0.0.1 only.
    std::string by_name = "https://localhost:" + std::to_string(UpdatePeers::get().https->port()) +
                          "/files/good.json";
    auto wrong_name = check_for_update(config_with({by_name}), options_for());
    ASSERT_FALSE(wrong_name.ok());
    EXPECT_NE(wrong_name.error().message.find("secure connection"), std::string::npos)
        << wrong_name.error().message;
}

}  // namespace
}  // namespace tc
