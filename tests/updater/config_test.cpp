/*
 * Tests how updater configuration is read from JSON text and from JsonValue. Fields may be spelled
 * in camelCase or kebab-case and given as an object or as a positional array. The tests also cover
 * the defaults and the exact wording of type, length, duplicate and unknown-variant errors.
 * Endpoints must be URLs with an https scheme unless dangerousInsecureTransportProtocol is set.
 */
#include "updater/config.h"

#include <gtest/gtest.h>

namespace tc {
namespace {

constexpr const char* kEndpoint = "https://updates.example.com/desktop-updates/latest.json";

TEST(UpdaterConfig, ReadsTheShippedEntry) {
    // Only endpoints and pubkey are given, so every flag must default to false and windows must be
    // absent.
    JsonValue entry = {{"endpoints", {kEndpoint}}, {"pubkey", "a2V5"}};
    auto config = parse_config(entry);
    ASSERT_TRUE(config.ok()) << config.error().message;
    ASSERT_EQ(config->endpoints.size(), 1u);
    EXPECT_EQ(config->endpoints[0].href(), kEndpoint);
    EXPECT_EQ(config->endpoints[0].pathname(), "/desktop-updates/latest.json");
    EXPECT_EQ(config->pubkey, "a2V5");
    EXPECT_FALSE(config->dangerousInsecureTransportProtocol ||
                 config->dangerousAcceptInvalidCerts || config->dangerousAcceptInvalidHostnames ||
                 config->requireSignedVersion || config->allowDowngrades);
    EXPECT_FALSE(config->windows.has_value());
}

TEST(UpdaterConfig, ReadsEveryKeyUnderNameOrAliasAndBothForms) {
    // Keys mix camelCase and kebab-case spellings, and an unknown key with nested content is
    // ignored. The array text lists the same values in the object's field order, with windows as
    // [args, mode].
    const char* object_text = R"({
        "dangerous-insecure-transport-protocol": true,
        "dangerousAcceptInvalidCerts": true,
        "dangerous-accept-invalid-hostnames": true,
        "endpoints": ["http://127.0.0.1:8080/latest.json"],
        "pubkey": "k",
        "require-signed-version": true,
        "allow-downgrades": true,
        "windows": {"installer-args": ["/S", "/D=x"], "install-mode": "basicUi"},
        "somethingElse": {"ignored": [1, 2]}
    })";
    const char* array_text = R"([true, true, true, ["http://127.0.0.1:8080/latest.json"], "k",
        true, true, [["/S", "/D=x"], "basicUi"]])";
    for (const char* text : {object_text, array_text}) {
        auto config = parse_config_text(text);
        ASSERT_TRUE(config.ok()) << text << ": " << config.error().message;
        EXPECT_TRUE(config->dangerousInsecureTransportProtocol &&
                    config->dangerousAcceptInvalidCerts &&
                    config->dangerousAcceptInvalidHostnames && config->requireSignedVersion &&
                    config->allowDowngrades);
        ASSERT_TRUE(config->windows.has_value());
        EXPECT_EQ(config->windows->installerArgs, (std::vector<std::string>{"/S", "/D=x"}));
        EXPECT_EQ(config->windows->installMode, WindowsUpdateInstallMode::BasicUi);
        // Reading from text and from a parsed JsonValue must give equal configs.
        EXPECT_EQ(*config, parse_config(JsonValue::parse(text)).value());
    }
}

TEST(UpdaterConfig, Defaults) {
    auto config = parse_config_text(R"({"pubkey": "k", "windows": {}})");
    ASSERT_TRUE(config.ok()) << config.error().message;
    // An empty windows object still creates the section, with no arguments and Passive mode.
    EXPECT_TRUE(config->endpoints.empty());  // an empty list passes the https check
    ASSERT_TRUE(config->windows.has_value());
    EXPECT_TRUE(config->windows->installerArgs.empty());
    EXPECT_EQ(config->windows->installMode, WindowsUpdateInstallMode::Passive);
    // An explicit null leaves windows absent rather than defaulted.
    EXPECT_FALSE(parse_config_text(R"({"pubkey": "k", "windows": null})")->windows.has_value());
    EXPECT_EQ(parse_config_text(R"({"pubkey": "k", "windows": {"installMode": "quiet"}})")
                  ->windows->installMode,
              WindowsUpdateInstallMode::Quiet);
}

// The two spellings of one field count as a duplicate, and the message uses the camelCase name.
// Repeated unknown keys are accepted. In array form the windows slot may be null but an array must
// not exceed 8 elements. The https rule applies to every endpoint, so a second ftp endpoint also
// fails.
TEST(UpdaterConfig, ErrorTexts) {
    static const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {R"({"endpoints": []})", "missing field `pubkey`"},
        {R"({})", "missing field `pubkey`"},
        {R"({"pubkey": "k", "allowDowngrades": true, "allow-downgrades": false})",
         "duplicate field `allowDowngrades`"},
        {R"({"pubkey": "k", "pubkey": "k"})", "duplicate field `pubkey`"},
        {R"({"pubkey": "k", "allowDowngrades": true, "allowDowngrades": true})",
         "duplicate field `allowDowngrades`"},
        {R"({"pubkey": "k", "windows": {"installMode": "quiet", "install-mode": "quiet"}})",
         "duplicate field `installMode`"},
        {R"({"pubkey": "k", "windows": {"installerArgs": [], "installerArgs": []}})",
         "duplicate field `installerArgs`"},
        {R"({"pubkey": "k", "x": 1, "x": 2})",
         nullptr},  // unknown keys are skipped, repeated or not
        {R"(null)", "invalid type: null, expected struct Config"},
        {R"("text")", "invalid type: string \"text\", expected struct Config"},
        {R"(7)", "invalid type: integer `7`, expected struct Config"},
        {R"(true)", "invalid type: boolean `true`, expected struct Config"},
        {R"({"pubkey": 5})", "invalid type: integer `5`, expected a string"},
        {R"({"pubkey": "k", "allowDowngrades": "yes"})",
         "invalid type: string \"yes\", expected a boolean"},
        {R"({"pubkey": "k", "endpoints": "https://a.example"})",
         "invalid type: string \"https://a.example\", expected a sequence"},
        {R"({"pubkey": "k", "endpoints": [1.5]})",
         "invalid type: floating point `1.5`, expected a string representing a URL"},
        {R"({"pubkey": "k", "windows": "quiet"})",
         "invalid type: string \"quiet\", expected struct WindowsConfig"},
        {R"({"pubkey": "k", "windows": {"installerArgs": {}}})",
         "invalid type: map, expected a sequence"},
        {R"({"pubkey": "k", "windows": {"installMode": "loud"}})",
         "unknown variant \"loud\", expected one of `basicUi`, `quiet`, `passive`"},
        {R"([])", "invalid length 4, expected struct Config with 8 elements"},
        {R"([false, false, false, []])",
         "invalid length 4, expected struct Config with 8 elements"},
        {R"([false, false, false, [], "k"])",
         "invalid length 7, expected struct Config with 8 elements"},
        {R"([false, false, false, [], "k", false, false])",
         "invalid length 7, expected struct Config with 8 elements"},
        {R"([false, false, false, [], "k", false, false, null])", nullptr},
        {R"([false, false, false, [], "k", false, false, null, 1])",
         "invalid length 9, expected fewer elements in array"},
        {R"({"pubkey": "k", "windows": [[], "quiet", 3]})",
         "invalid length 3, expected struct WindowsConfig with 0 to 2 elements"},
        {R"([0, false, false, [], "k", false, false, null])",
         "invalid type: integer `0`, expected a boolean"},
        {R"({"pubkey": "k", "endpoints": ["http://updates.example.com/latest.json"]})",
         "The configured updater endpoint must use a secure protocol like `https`."},
        {R"({"pubkey": "k", "endpoints": ["https://a.example/", "ftp://a.example/"]})",
         "The configured updater endpoint must use a secure protocol like `https`."},
        {R"({"pubkey": "k", "endpoints": ["HTTPS://a.example/"]})", nullptr},
        {R"({"pubkey": "k", "dangerousInsecureTransportProtocol": true, "endpoints": ["http://a.example/"]})",
         nullptr},
    };
    for (const auto& c : cases) {
        auto config = parse_config_text(c.text);
        // A null error marks a case that must parse successfully.
        if (c.error == nullptr) {
            EXPECT_TRUE(config.ok()) << c.text << ": " << config.error().message;
        } else {
            ASSERT_FALSE(config.ok()) << c.text;
            EXPECT_EQ(config.error().message, c.error) << c.text;
        }
    }
}

TEST(UpdaterConfig, EndpointThatIsNotAUrlFails) {
    auto config = parse_config(JsonValue{{"pubkey", "k"}, {"endpoints", {"not a url"}}});
    ASSERT_FALSE(config.ok());
    // Only a non-empty message is required, since the wording comes from the URL parser.
    EXPECT_FALSE(config.error().message.empty());
}

TEST(UpdaterConfig, BrokenTextFailsWithAReason) {
    // Empty text, an unclosed object, a trailing comma and a missing array comma all report a JSON
    // parse error.
    for (const char* text : {"", "{", R"({"pubkey": "k",})", "[1 2]"}) {
        auto config = parse_config_text(text);
        ASSERT_FALSE(config.ok()) << text;
        EXPECT_NE(config.error().message.find("parse error"), std::string::npos)
            << config.error().message;
    }
}

}  // namespace
}  // namespace tc
