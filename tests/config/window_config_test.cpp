/*
 * Tests the window-config reader. Each JSON text is read through read_window_config_text and
 * through read_window_config on a parsed JsonValue. The two must agree on success, on the record
 * and on the error text. Cases give the expected record as an edit applied to a
 * default-constructed WindowConfig, or give the exact error message. They cover defaults, name
 * spellings and aliases, duplicate and unknown keys, named values, colours, URL kinds, value
 * types, the array form of the record, length limits and text that is not JSON.
 */
#include "config/window_config.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <regex>

#include "config/context.h"

namespace tc {
namespace {

// The exact message for a hex colour with the wrong number of digits.
constexpr std::string_view kHexLength =
    "Invalid hex color length, must be either 3, 6 or 8, for example: #fff, #ffffff, or "
    "#ffffffff";

// Reads through both entry points; they must agree.
Result<WindowConfig> read_both(const std::string& text) {
    // When only one path succeeds, just the ok mismatch is reported; the text result is returned
    // either way.
    auto from_text = read_window_config_text(text);
    auto from_value = read_window_config(JsonValue::parse(text));
    EXPECT_EQ(from_text.ok(), from_value.ok()) << text;
    if (!from_text.ok() && !from_value.ok()) {
        EXPECT_EQ(from_text.error().message, from_value.error().message) << text;
    } else if (from_text.ok() && from_value.ok()) {
        EXPECT_EQ(*from_text, *from_value) << text;
    }
    return from_text;
}

// value() assumes the literal parses; it is used only with well-formed addresses.
Url url(const char* text) { return parse_url(text).value(); }

// A null edit means the defaults are expected. A null error means reading must succeed, and an
// empty error accepts any failure message.
struct Case {
    const char* json;
    void (*edit)(WindowConfig&);  // applied to the defaults to give the expected record
    const char* error = nullptr;  // the whole error text when reading fails; "" for any text
};

void check(const Case& c) {
    auto got = read_both(c.json);
    if (c.error) {
        ASSERT_FALSE(got.ok()) << c.json;
        // For "", *c.error is the terminating zero, so only the failure itself is checked.
        if (*c.error) {
            EXPECT_EQ(got.error().message, c.error) << c.json;
        }
        return;
    }
    ASSERT_TRUE(got.ok()) << c.json << ": " << got.error().message;
    WindowConfig expected;
    if (c.edit) c.edit(expected);
    EXPECT_EQ(*got, expected) << c.json;
}

TEST(WindowConfigRead, MainWindowObjectGivesTheMainWindowRecord) {
    // The expected record is the first window of the generated context, so this literal and the
    // generated app config must describe the same window.
    auto got = read_both(
        R"({"label":"main","url":"index.html","title":"TallowCrest","width":1280,"height":800,)"
        R"("minWidth":900,"minHeight":600})");
    ASSERT_TRUE(got.ok()) << got.error().message;
    Context context = generated_context(EmbeddedAssets{});
    EXPECT_EQ(*got, context.appConfig.app.windows.at(0));
}

// These defaults are what every Case edit starts from.
TEST(WindowConfigRead, EmptyObjectGivesTheDefaults) {
    auto got = read_both("{}");
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->label, "main");
    EXPECT_EQ(got->url, WebviewUrl::app("index.html"));
    EXPECT_EQ(got->title, "Shell App");
    EXPECT_EQ(got->width, 800);
    EXPECT_EQ(got->height, 600);
    EXPECT_FALSE(got->minWidth || got->minHeight || got->maxWidth || got->maxHeight);
    EXPECT_EQ(got->onNewWindow.action, NewWindowPolicy::Action::Deny);
    EXPECT_TRUE(got->create && got->resizable && got->shadow && got->generalAutofillEnabled);
    EXPECT_EQ(got->scrollBarStyle, ScrollBarStyle::Default);
    EXPECT_EQ(got->titleBarStyle, TitleBarStyle::Visible);
}

TEST(WindowConfigRead, NamesAliasesAndUnknownKeys) {
    // Accepted spellings are camelCase and kebab-case, plus snake_case for
    // disable_input_accessory_view; windowClassname has no kebab form. Two spellings of one field
    // count as a duplicate, and the message uses the camelCase name.
    static const Case cases[] = {
        {R"({"minWidth":900})", [](WindowConfig& w) { w.minWidth = 900; }},
        {R"({"min-width":900})", [](WindowConfig& w) { w.minWidth = 900; }},
        {R"({"disable_input_accessory_view":true})",
         [](WindowConfig& w) { w.disableInputAccessoryView = true; }},
        {R"({"disable-input-accessory-view":true})",
         [](WindowConfig& w) { w.disableInputAccessoryView = true; }},
        {R"({"windowClassname":"tc"})", [](WindowConfig& w) { w.windowClassname = "tc"; }},
        {R"({"on-new-window":{"action":"allowDefault"}})",
         [](WindowConfig& w) { w.onNewWindow.action = NewWindowPolicy::Action::AllowDefault; }},
        {R"({"minWidth":900,"min-width":900})", nullptr, "duplicate field `minWidth`"},
        {R"({"disable_input_accessory_view":true,"disableInputAccessoryView":true})", nullptr,
         "duplicate field `disableInputAccessoryView`"},
    };
    for (const auto& c : cases) check(c);

    // Each rejected spelling gets a message that starts with the unknown-field text. rfind at
    // position 0 returning 0 is a starts-with test, and the empty key is rejected like any other.
    for (const char* key : {"window-classname", "MinWidth", "min_width", ""}) {
        // Doubled braces are literal in fmt, so "MinWidth" gives {"MinWidth":1}.
        auto got = read_both(fmt::format(R"({{"{}":1}})", key));
        ASSERT_FALSE(got.ok()) << key;
        EXPECT_EQ(
            got.error().message.rfind(
                fmt::format("unknown field `{}`, expected one of `label`, `create`, ", key), 0),
            0u)
            << got.error().message;
    }
}

TEST(WindowConfigRead, EveryAcceptedNameIsReadAsItsField) {
    // The unknown-field message lists every accepted name; each must be a real field, so a
    // value of the wrong shape fails on its type, never as an unknown key.
    auto unknown = read_window_config_text(R"({"nope":0})");
    ASSERT_FALSE(unknown.ok());
    std::string message = unknown.error().message;
    // The first backtick-quoted name is the unknown key itself, followed by the 107 accepted
    // names.
    std::regex name("`([^`]*)`");
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(message.begin(), message.end(), name);
         it != std::sregex_iterator(); ++it) {
        names.push_back((*it)[1]);
    }
    ASSERT_EQ(names.size(), 1u + 107u);
    names.erase(names.begin());  // "nope"
    for (const auto& n : names) {
        // An empty object is the value for every name; each must be rejected, and never as an
        // unknown field.
        auto got = read_window_config_text(fmt::format(R"({{"{}":{{}}}})", n));
        ASSERT_FALSE(got.ok()) << n;
        EXPECT_NE(got.error().message.rfind("unknown field", 0), 0u)
            << n << ": " << got.error().message;
    }
}

TEST(WindowConfigRead, KeysWrittenTwiceInTheText) {
    static const struct {
        const char* json;
        const char* error;
    } cases[] = {
        {R"({"label":"a","label":"b"})", "duplicate field `label`"},
        {R"({"width":1,"height":2,"width":1})", "duplicate field `width`"},
        {R"({"backgroundColor":{"red":1,"red":2,"green":0,"blue":0}})", "duplicate field `red`"},
        {R"({"onNewWindow":{"action":"deny","action":"deny"}})", "duplicate field `action`"},
        // The first problem in text order is the one reported.
        {R"({"nope":1,"label":"a","label":"b"})", nullptr},
    };
    for (const auto& c : cases) {
        auto got = read_window_config_text(c.json);
        ASSERT_FALSE(got.ok()) << c.json;
        if (c.error) {
            EXPECT_EQ(got.error().message, c.error);
        } else {
            // The unknown key comes first in the text, so its message is the one reported rather
            // than the later duplicate label.
            EXPECT_EQ(got.error().message.rfind("unknown field `nope`", 0), 0u);
        }
    }
}

TEST(WindowConfigRead, NamedValues) {
    // theme ignores case, unknown names read as Light, and null leaves the default. titleBarStyle
    // ignores case, reads "hidden" as the default record and rejects null. scrollBarStyle must
    // match case exactly. onNewWindow's "deny" takes no other fields, "allowDefault" accepts only
    // urls, and action is required.
    static const Case cases[] = {
        {R"({"theme":"DARK"})", [](WindowConfig& w) { w.theme = Theme::Dark; }},
        {R"({"theme":"dark"})", [](WindowConfig& w) { w.theme = Theme::Dark; }},
        {R"({"theme":"blue"})", [](WindowConfig& w) { w.theme = Theme::Light; }},
        {R"({"theme":null})", nullptr},
        {R"({"theme":1})", nullptr, "invalid type: integer `1`, expected a theme name"},
        {R"({"titleBarStyle":"Overlay"})",
         [](WindowConfig& w) { w.titleBarStyle = TitleBarStyle::Overlay; }},
        {R"({"title-bar-style":"TRANSPARENT"})",
         [](WindowConfig& w) { w.titleBarStyle = TitleBarStyle::Transparent; }},
        {R"({"titleBarStyle":"hidden"})", nullptr},
        {R"({"titleBarStyle":null})", nullptr, "invalid type: null, expected a title bar style"},
        {R"({"scrollBarStyle":"fluentOverlay"})",
         [](WindowConfig& w) { w.scrollBarStyle = ScrollBarStyle::FluentOverlay; }},
        {R"({"scrollBarStyle":"FluentOverlay"})", nullptr,
         "unknown variant \"FluentOverlay\", expected one of `default`, `fluentOverlay`"},
        {R"({"backgroundThrottling":"suspend"})",
         [](WindowConfig& w) { w.backgroundThrottling = BackgroundThrottlingPolicy::Suspend; }},
        {R"({"backgroundThrottling":null})", nullptr},
        {R"({"onNewWindow":{"action":"allowShellWindow","urls":["https://a.test/"]}})",
         [](WindowConfig& w) {
             w.onNewWindow = {NewWindowPolicy::Action::AllowShellWindow,
                              std::vector<std::string>{"https://a.test/"}};
         }},
        {R"({"onNewWindow":{"action":"deny"}})", nullptr},
        {R"({"onNewWindow":{"action":"deny","urls":[]}})", nullptr,
         "unknown field `urls`, there are no fields"},
        {R"({"onNewWindow":{"action":"allowDefault","size":1}})", nullptr,
         "unknown field `size`, expected `urls`"},
        {R"({"onNewWindow":{"urls":[]}})", nullptr, "missing field `action`"},
        {R"({"onNewWindow":{"action":"open"}})", nullptr,
         "unknown variant \"open\", expected one of `allowDefault`, `allowShellWindow`, `deny`"},
        {R"({"onNewWindow":null})", nullptr,
         "invalid type: null, expected an object with an action"},
    };
    for (const auto& c : cases) check(c);
}

// Accepted forms are a hex string with or without '#' of 3, 6 or 8 digits, an array of 3 or 4
// integers, and an object with optional alpha; alpha defaults to 255. Three digits double each
// one, so "aBc" gives aa, bb, cc. Each value must be an integer from 0 to 255.
TEST(WindowConfigRead, Colours) {
    static const struct {
        const char* json;
        std::optional<Color> colour;
        const char* error;
    } cases[] = {
        {R"("#fff")", Color{255, 255, 255, 255}, nullptr},
        {R"("fff")", Color{255, 255, 255, 255}, nullptr},
        {R"([255,255,255])", Color{255, 255, 255, 255}, nullptr},
        {R"({"red":255,"green":255,"blue":255})", Color{255, 255, 255, 255}, nullptr},
        {R"("#102030")", Color{0x10, 0x20, 0x30, 255}, nullptr},
        {R"("#11223344")", Color{0x11, 0x22, 0x33, 0x44}, nullptr},
        {R"("aBc")", Color{0xaa, 0xbb, 0xcc, 255}, nullptr},
        {R"([1,2,3,4])", Color{1, 2, 3, 4}, nullptr},
        {R"({"red":1,"green":2,"blue":3,"alpha":4})", Color{1, 2, 3, 4}, nullptr},
        {R"("#ffff")", std::nullopt, kHexLength.data()},
        {R"("")", std::nullopt, kHexLength.data()},
        {R"("##fff")", std::nullopt, kHexLength.data()},
        {R"("#ggg")", std::nullopt, "invalid hex color \"#ggg\": `g` is not a hex digit"},
        {R"([256,0,0])", std::nullopt,
         "invalid value: integer `256`, expected an integer from 0 to 255"},
        {R"([-1,0,0])", std::nullopt,
         "invalid value: integer `-1`, expected an integer from 0 to 255"},
        {R"([1.5,0,0])", std::nullopt,
         "invalid type: floating point `1.5`, expected an integer from 0 to 255"},
        {R"({"red":1,"green":2})", std::nullopt, "missing field `blue`"},
        {R"([1,2])", std::nullopt, nullptr},
        {R"(true)", std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        auto got = read_color(JsonValue::parse(c.json));
        if (c.colour) {
            ASSERT_TRUE(got.ok()) << c.json << ": " << got.error().message;
            EXPECT_EQ(*got, *c.colour) << c.json;
            // A colour that reads alone also reads as a window's backgroundColor with the same
            // value.
            auto window = read_both(fmt::format(R"({{"backgroundColor":{}}})", c.json));
            ASSERT_TRUE(window.ok());
            EXPECT_EQ(window->backgroundColor, c.colour);
            continue;
        }
        ASSERT_FALSE(got.ok()) << c.json;
        if (c.error) {
            EXPECT_EQ(got.error().message, c.error) << c.json;
        }
        // Failures go through the kebab-case alias and must surface with the standalone error text
        // unchanged.
        auto window = read_both(fmt::format(R"({{"background-color":{}}})", c.json));
        ASSERT_FALSE(window.ok());
        EXPECT_EQ(window.error().message, got.error().message);
    }
}

// http and https in any case give External with the parsed URL, and other schemes give
// CustomProtocol. Text with no scheme, including "" and "/login", gives App with the path kept
// verbatim and no url.
TEST(WindowConfigRead, UrlForms) {
    static const struct {
        const char* text;
        WebviewUrl::Kind kind;
    } cases[] = {
        {"https://app.example.test/login", WebviewUrl::Kind::External},
        {"http://127.0.0.1:8080/", WebviewUrl::Kind::External},
        {"HTTPS://Example.test", WebviewUrl::Kind::External},
        {"myapp://host/path", WebviewUrl::Kind::CustomProtocol},
        {"file:///tmp/page.html", WebviewUrl::Kind::CustomProtocol},
        {"index.html", WebviewUrl::Kind::App},
        {"/login", WebviewUrl::Kind::App},
        {"", WebviewUrl::Kind::App},
    };
    for (const auto& c : cases) {
        auto got = read_both(fmt::format(R"({{"url":"{}"}})", c.text));
        ASSERT_TRUE(got.ok()) << c.text;
        EXPECT_EQ(got->url.kind, c.kind) << c.text;
        if (c.kind == WebviewUrl::Kind::App) {
            EXPECT_EQ(got->url.path, c.text);
            EXPECT_FALSE(got->url.url);
        } else {
            EXPECT_EQ(got->url.url, url(c.text));
        }
    }
}

TEST(WindowConfigRead, ValueTypesAndRecordForms) {
    // width takes any number but not a string, and null on an optional field keeps the default.
    // Booleans reject null and integers. preventOverflow accepts a boolean, an object or a
    // two-element array, with unsigned 32-bit margins. trafficLightPosition needs exactly two
    // elements, identifiers need 16 bytes, and proxyUrl must parse.
    static const Case cases[] = {
        {R"({"width":"800"})", nullptr, "invalid type: string \"800\", expected a number"},
        {R"({"width":1024.5,"x":-3,"y":null})",
         [](WindowConfig& w) {
             w.width = 1024.5;
             w.x = -3;
         }},
        {R"({"create":null})", nullptr, "invalid type: null, expected a boolean"},
        {R"({"center":1})", nullptr, "invalid type: integer `1`, expected a boolean"},
        {R"({"devtools":true,"userAgent":null})", [](WindowConfig& w) { w.devtools = true; }},
        {R"({"label":["x"]})", nullptr, "invalid type: sequence, expected a string"},
        {R"({"preventOverflow":true})", [](WindowConfig& w) { w.preventOverflow = true; }},
        {R"({"prevent-overflow":{"width":10,"height":20}})",
         [](WindowConfig& w) {
             w.preventOverflow = PreventOverflowMargin{10, 20};
         }},
        {R"({"preventOverflow":[10,20]})",
         [](WindowConfig& w) {
             w.preventOverflow = PreventOverflowMargin{10, 20};
         }},
        {R"({"preventOverflow":{"width":10}})", nullptr, "missing field `height`"},
        {R"({"preventOverflow":{"width":-1,"height":0}})", nullptr,
         "invalid value: integer `-1`, expected an integer from 0 to 4294967295"},
        {R"({"preventOverflow":"yes"})", nullptr,
         "invalid type: string \"yes\", expected a boolean or an object with width and height"},
        {R"({"trafficLightPosition":[1,2.5]})",
         [](WindowConfig& w) {
             w.trafficLightPosition = LogicalPosition{1, 2.5};
         }},
        {R"({"trafficLightPosition":[1]})", nullptr,
         "invalid length 1, expected struct LogicalPosition with 2 to 2 elements"},
        {R"({"windowEffects":{"effects":["mica","blur"],"state":"active","radius":4}})",
         [](WindowConfig& w) {
             w.windowEffects = WindowEffectsConfig{{WindowEffect::Mica, WindowEffect::Blur},
                                                   WindowEffectState::Active,
                                                   4.0,
                                                   std::nullopt,
                                                   false};
         }},
        {R"({"windowEffects":[["sheet"]]})",
         [](WindowConfig& w) {
             // The array form of windowEffects fills only effects; state, radius and the rest stay
             // at their defaults.
             w.windowEffects = WindowEffectsConfig{};
             w.windowEffects->effects = {WindowEffect::Sheet};
         }},
        {R"({"windowEffects":{"effects":["glass"]}})", nullptr, ""},
        {R"({"windowEffects":{}})", nullptr, "missing field `effects`"},
        {R"({"dataStoreIdentifier":[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,255]})",
         [](WindowConfig& w) {
             w.dataStoreIdentifier =
                 DataStoreId{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 255};
         }},
        {R"({"profileIdentifier":[0,1,2]})", nullptr,
         "invalid length 3, expected an array of 16 bytes"},
        {R"({"proxyUrl":"http://proxy.test:3128"})",
         [](WindowConfig& w) { w.proxyUrl = url("http://proxy.test:3128"); }},
        {R"({"proxyUrl":"not a url"})", nullptr, ""},
        // The array form: values in declaration order, trailing ones left out.
        {R"(["second",false,"https://a.test/"])",
         [](WindowConfig& w) {
             w.label = "second";
             w.create = false;
             w.url = WebviewUrl::from_text("https://a.test/");
         }},
        {"[]", nullptr},
        {R"([1])", nullptr, "invalid type: integer `1`, expected a string"},
        {"5", nullptr, "invalid type: integer `5`, expected struct WindowConfig"},
        {"null", nullptr, "invalid type: null, expected struct WindowConfig"},
    };
    for (const auto& c : cases) check(c);

    // "main" plus 66 nulls makes 67 elements, one more than the 66 the array form accepts.
    std::string too_long = "[\"main\"";
    for (int i = 1; i < 67; ++i) too_long += ",null";
    auto got = read_both(too_long + "]");
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message,
              "invalid length 67, expected struct WindowConfig with 0 to 66 elements");
}

TEST(WindowConfigRead, TextThatIsNotJsonIsAClearError) {
    // Empty text, an unclosed object, a missing value, trailing text and a string holding a byte
    // that is not valid UTF-8 must all fail with a parse error.
    for (const char* text : {"", "{", "{\"label\":}", "{} x", "\"\xff\""}) {
        auto got = read_window_config_text(text);
        ASSERT_FALSE(got.ok()) << text;
        EXPECT_NE(got.error().message.find("parse error"), std::string::npos)
            << got.error().message;
    }
}

}  // namespace
}  // namespace tc
