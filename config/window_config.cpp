/*
 * Reads window settings from a parsed JSON tree, or from settings text, into a WindowConfig, along
 * with its colours, URLs, named options, window effects, overflow margins and new-window policy.
 * Each record reader hands read_record a static table of Field entries. Each entry pairs the key
 * names it accepts (camelCase, mostly with a kebab-case alias) with a lambda that reads the value
 * into one member. Leaf readers return a Status, and TC_TRY passes any failure straight up to the
 * caller. The readers are templates over the JSON type J, and three public functions at the end
 * instantiate them for JsonValue.
 */
#include "config/window_config.h"

#include <algorithm>

#include "config/json_fields.h"
#include "support/ascii.h"

namespace tc {

using namespace json_fields;

// Builds an app-relative address from `path` alone; every other member keeps its default.
WebviewUrl WebviewUrl::app(std::string path) {
    WebviewUrl u;
    u.path = std::move(path);
    return u;
}

// Sorts text into one of three kinds: an app path, an external address or a custom-protocol
// address.
WebviewUrl WebviewUrl::from_text(std::string_view text) {
    auto parsed = parse_url(text);
    // Text that parse_url rejects is kept whole as an app path, so this never fails.
    if (!parsed.ok()) return app(std::string(text));
    WebviewUrl u;
    auto scheme = parsed->scheme();
    u.kind = scheme == "http" || scheme == "https" ? Kind::External : Kind::CustomProtocol;
    u.url = std::move(parsed).value();
    return u;
}

namespace {

constexpr std::string_view kHexLengthMessage =
    "Invalid hex color length, must be either 3, 6 or 8, for example: #fff, #ffffff, or "
    "#ffffffff";

// Turns "#rgb", "#rrggbb" or "#rrggbbaa" (the '#' is optional) into a Color. The length is checked
// before the digits, so "#ff" fails with the length message even though its digits are valid.
Result<Color> parse_hex_color(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && digits[0] == '#') digits.remove_prefix(1);
    if (digits.size() != 3 && digits.size() != 6 && digits.size() != 8) {
        return make_error(std::string(kHexLengthMessage));
    }
    // Alpha starts at 255, so the 3- and 6-digit forms give an opaque colour.
    std::array<std::uint8_t, 4> c{0, 0, 0, 255};
    // Every digit is checked before any is converted, so hex_value below only ever sees hex
    // digits. The error quotes the whole input and the first bad character.
    for (char ch : digits) {
        if (!is_ascii_hex_digit(ch)) {
            return make_error(fmt::format("invalid hex color {}: `{}` is not a hex digit",
                                          debug_quote(text), ch));
        }
    }
    // Short form: each digit times 17 fills a whole byte, e.g. "f" gives 255 and "8" gives 136.
    if (digits.size() == 3) {
        for (std::size_t i = 0; i < 3; ++i)
            c[i] = static_cast<std::uint8_t>(hex_value(digits[i]) * 17);
    } else {
        // Long form: digits.size()/2 is 3 or 4 channels, read as pairs. "#ff8000" gives 255, 128,
        // 0 with alpha 255, and "#ff800080" also sets alpha to 128.
        for (std::size_t i = 0; i < digits.size() / 2; ++i) {
            c[i] = static_cast<std::uint8_t>(hex_value(digits[2 * i]) * 16 +
                                             hex_value(digits[2 * i + 1]));
        }
    }
    return Color{c[0], c[1], c[2], c[3]};
}

// Reads one channel or byte; range handling is left to read_unsigned for an 8-bit target.
template <class J>
Status read_u8(const J& v, std::uint8_t& out) {
    return read_unsigned(v, out);
}

// Accepts three shapes: hex text, an array of 3 or 4 numbers, or an object. Any other type, and
// arrays of other lengths, get the type error below.
template <class J>
Status read_color_value(const J& v, Color& out) {
    if (v.is_string()) {
        TC_ASSIGN_OR_RETURN(out, parse_hex_color(v.template get_ref<const std::string&>()));
        return ok_status();
    }
    // With three elements, alpha keeps Color's default. `out` is written only after every channel
    // has been read, so a failure leaves it unchanged.
    if (v.is_array() && (v.size() == 3 || v.size() == 4)) {
        Color c;
        TC_TRY(read_u8(v[0], c.red));
        TC_TRY(read_u8(v[1], c.green));
        TC_TRY(read_u8(v[2], c.blue));
        if (v.size() == 4) TC_TRY(read_u8(v[3], c.alpha));
        out = c;
        return ok_status();
    }
    if (v.is_object()) {
        // red, green and blue carry the trailing true flag that alpha lacks. The table is built
        // once per J.
        static const Field<J, Color> fields[] = {
            {{"red", {}, {}, true}, [](const J& j, Color& c) { return read_u8(j, c.red); }},
            {{"green", {}, {}, true}, [](const J& j, Color& c) { return read_u8(j, c.green); }},
            {{"blue", {}, {}, true}, [](const J& j, Color& c) { return read_u8(j, c.blue); }},
            {{"alpha"}, [](const J& j, Color& c) { return read_u8(j, c.alpha); }},
        };
        Color c;
        TC_TRY((read_record<J, Color>(v, "Color", false, fields, c)));
        out = c;
        return ok_status();
    }
    return invalid_type(v,
                        "a colour: a hex text (#rgb, #rrggbb or #rrggbbaa), an array of 3 or 4 "
                        "integers from 0 to 255, or an object with red, green, blue and an "
                        "optional alpha");
}

template <class J>
Status read_webview_url(const J& v, WebviewUrl& out) {
    if (!v.is_string()) return invalid_type(v, "a URL or a path");
    out = WebviewUrl::from_text(v.template get_ref<const std::string&>());
    return ok_status();
}

template <class J>
Status read_optional_url(const J& v, std::optional<Url>& out) {
    if (v.is_null()) {
        out.reset();
        return ok_status();
    }
    if (!v.is_string()) return invalid_type(v, "a URL");
    auto parsed = parse_url(v.template get_ref<const std::string&>());
    if (!parsed.ok()) return invalid_value(v, fmt::format("a URL ({})", parsed.error().message));
    out = std::move(parsed).value();
    return ok_status();
}

template <class J>
Status read_theme(const J& v, Theme& out) {
    if (!v.is_string()) return invalid_type(v, "a theme name");
    const auto& text = v.template get_ref<const std::string&>();
    out = equal_ignoring_ascii_case(text, "dark") ? Theme::Dark : Theme::Light;
    return ok_status();
}

template <class J>
Status read_title_bar_style(const J& v, TitleBarStyle& out) {
    if (!v.is_string()) return invalid_type(v, "a title bar style");
    const auto& text = v.template get_ref<const std::string&>();
    out = equal_ignoring_ascii_case(text, "transparent") ? TitleBarStyle::Transparent
          : equal_ignoring_ascii_case(text, "overlay")   ? TitleBarStyle::Overlay
                                                         : TitleBarStyle::Visible;
    return ok_status();
}

// Name lists that read_variant matches values against for the scroll bar, throttling, effect
// state, effect and new-window action fields.
constexpr std::string_view kScrollBarStyles[] = {"default", "fluentOverlay"};
constexpr std::string_view kThrottlingPolicies[] = {"disabled", "suspend", "throttle"};
constexpr std::string_view kEffectStates[] = {"followsWindowActiveState", "active", "inactive"};
constexpr std::string_view kEffects[] = {
    "appearanceBased",
    "light",
    "dark",
    "mediumLight",
    "ultraDark",
    "titlebar",
    "selection",
    "menu",
    "popover",
    "sidebar",
    "headerView",
    "sheet",
    "windowBackground",
    "hudWindow",
    "fullScreenUI",
    "tooltip",
    "contentBackground",
    "underWindowBackground",
    "underPageBackground",
    "liquidGlassRegular",
    "liquidGlassClear",
    "mica",
    "micaDark",
    "micaLight",
    "tabbed",
    "tabbedDark",
    "tabbedLight",
    "blur",
    "acrylic",
};
constexpr std::string_view kNewWindowActions[] = {"allowDefault", "allowShellWindow", "deny"};

template <class J>
Status read_margin(const J& v, PreventOverflowMargin& out) {
    static const Field<J, PreventOverflowMargin> fields[] = {
        {{"width", {}, {}, true},
         [](const J& j, PreventOverflowMargin& m) { return read_unsigned(j, m.width); }},
        {{"height", {}, {}, true},
         [](const J& j, PreventOverflowMargin& m) { return read_unsigned(j, m.height); }},
    };
    PreventOverflowMargin m;
    TC_TRY((read_record<J, PreventOverflowMargin>(v, "PreventOverflowMargin", false, fields, m)));
    out = m;
    return ok_status();
}

template <class J>
Status read_prevent_overflow(const J& v, PreventOverflow& out) {
    if (v.is_boolean()) {
        out = v.template get<bool>();
        return ok_status();
    }
    // Arrays go to read_margin as well, so read_record alone decides whether a positional form is
    // accepted.
    if (v.is_object() || v.is_array()) {
        PreventOverflowMargin m;
        TC_TRY(read_margin(v, m));
        out = m;
        return ok_status();
    }
    return invalid_type(v, "a boolean or an object with width and height");
}

template <class J>
Status read_position(const J& v, LogicalPosition& out) {
    static const Field<J, LogicalPosition> fields[] = {
        {{"x", {}, {}, true}, [](const J& j, LogicalPosition& p) { return read_number(j, p.x); }},
        {{"y", {}, {}, true}, [](const J& j, LogicalPosition& p) { return read_number(j, p.y); }},
    };
    LogicalPosition p;
    TC_TRY((read_record<J, LogicalPosition>(v, "LogicalPosition", false, fields, p)));
    out = p;
    return ok_status();
}

template <class J>
Status read_effects(const J& v, WindowEffectsConfig& out) {
    using W = WindowEffectsConfig;
    static const Field<J, W> fields[] = {
        {{"effects", {}, {}, true},
         [](const J& j, W& w) {
             return read_list(j, w.effects, [](const J& e, WindowEffect& out_effect) {
                 return read_variant(e, out_effect, std::span(kEffects));
             });
         }},
        {{"state"},
         [](const J& j, W& w) {
             return read_optional(j, w.state, [](const J& s, WindowEffectState& st) {
                 return read_variant(s, st, std::span(kEffectStates));
             });
         }},
        {{"radius"}, [](const J& j, W& w) { return read_optional(j, w.radius, read_number<J>); }},
        {{"color"},
         [](const J& j, W& w) { return read_optional(j, w.color, read_color_value<J>); }},
        {{"interactive"}, [](const J& j, W& w) { return read_bool(j, w.interactive); }},
    };
    W w;
    TC_TRY((read_record<J, W>(v, "WindowEffectsConfig", false, fields, w)));
    out = std::move(w);
    return ok_status();
}

// {"action": ...} plus "urls" for the two allow actions; no other key.
template <class J>
Status read_new_window_policy(const J& v, NewWindowPolicy& out) {
    if (!v.is_object()) return invalid_type(v, "an object with an action");
    const auto& members = v.template get_ref<const typename J::object_t&>();
    const J* action = nullptr;
    const J* urls = nullptr;
    // First pass: finds "action" and "urls" and skips other keys for now, so they are reported
    // only once the action is known.
    for (const auto& [key, value] : members) {
        const J** slot = key == "action" ? &action : key == "urls" ? &urls : nullptr;
        if (slot == nullptr) continue;
        // A repeated "action" or "urls" key fails here, before any value is read.
        if (*slot != nullptr) return duplicate_field(key);
        *slot = &value;
    }
    if (action == nullptr) return missing_field("action");
    NewWindowPolicy policy;
    TC_TRY(read_variant(*action, policy.action, std::span(kNewWindowActions)));
    // Both allow actions accept "urls"; "deny" accepts nothing but "action".
    const bool allows = policy.action != NewWindowPolicy::Action::Deny;
    // Second pass: {"action":"deny","urls":[]} fails with "unknown field `urls`, there are no
    // fields", while an extra key with an allow action names `urls` as the only other field.
    for (const auto& [key, value] : members) {
        if (key == "action" || (key == "urls" && allows)) continue;
        if (allows) return unknown_field(key, "`urls`");
        return make_error(fmt::format("unknown field `{}`, there are no fields", key));
    }
    // urls is read only after all keys have passed. It may be null, and when absent policy.urls
    // keeps its default.
    if (urls != nullptr) {
        TC_TRY(read_optional(*urls, policy.urls, [](const J& j, std::vector<std::string>& list) {
            return read_list(j, list, read_text<J>);
        }));
    }
    out = std::move(policy);
    return ok_status();
}

template <class J>
Status read_data_store_id(const J& v, DataStoreId& out) {
    std::vector<std::uint8_t> bytes;
    TC_TRY(read_list(v, bytes, read_u8<J>));
    if (bytes.size() != out.size()) return invalid_length(bytes.size(), "an array of 16 bytes");
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return ok_status();
}

// Shorthand readers for optional text and optional numbers, used by many window fields.
template <class J>
Status opt_text(const J& v, std::optional<std::string>& out) {
    return read_optional(v, out, read_text<J>);
}
template <class J>
Status opt_number(const J& v, std::optional<double>& out) {
    return read_optional(v, out, read_number<J>);
}

template <class J>
std::span<const Field<J, WindowConfig>> window_fields() {
    using W = WindowConfig;
    static const Field<J, W> fields[] = {
        {{"label"}, [](const J& j, W& w) { return read_text(j, w.label); }},
        {{"create"}, [](const J& j, W& w) { return read_bool(j, w.create); }},
        {{"url"}, [](const J& j, W& w) { return read_webview_url(j, w.url); }},
        {{"userAgent", "user-agent"}, [](const J& j, W& w) { return opt_text(j, w.userAgent); }},
        {{"dragDropEnabled", "drag-drop-enabled"},
         [](const J& j, W& w) { return read_bool(j, w.dragDropEnabled); }},
        {{"center"}, [](const J& j, W& w) { return read_bool(j, w.center); }},
        {{"x"}, [](const J& j, W& w) { return opt_number(j, w.x); }},
        {{"y"}, [](const J& j, W& w) { return opt_number(j, w.y); }},
        {{"width"}, [](const J& j, W& w) { return read_number(j, w.width); }},
        {{"height"}, [](const J& j, W& w) { return read_number(j, w.height); }},
        {{"minWidth", "min-width"}, [](const J& j, W& w) { return opt_number(j, w.minWidth); }},
        {{"minHeight", "min-height"}, [](const J& j, W& w) { return opt_number(j, w.minHeight); }},
        {{"maxWidth", "max-width"}, [](const J& j, W& w) { return opt_number(j, w.maxWidth); }},
        {{"maxHeight", "max-height"}, [](const J& j, W& w) { return opt_number(j, w.maxHeight); }},
        {{"preventOverflow", "prevent-overflow"},
         [](const J& j, W& w) {
             return read_optional(j, w.preventOverflow, read_prevent_overflow<J>);
         }},
        {{"resizable"}, [](const J& j, W& w) { return read_bool(j, w.resizable); }},
        {{"maximizable"}, [](const J& j, W& w) { return read_bool(j, w.maximizable); }},
        {{"minimizable"}, [](const J& j, W& w) { return read_bool(j, w.minimizable); }},
        {{"closable"}, [](const J& j, W& w) { return read_bool(j, w.closable); }},
        {{"title"}, [](const J& j, W& w) { return read_text(j, w.title); }},
        {{"fullscreen"}, [](const J& j, W& w) { return read_bool(j, w.fullscreen); }},
        {{"focus"}, [](const J& j, W& w) { return read_bool(j, w.focus); }},
        {{"focusable"}, [](const J& j, W& w) { return read_bool(j, w.focusable); }},
        {{"transparent"}, [](const J& j, W& w) { return read_bool(j, w.transparent); }},
        {{"maximized"}, [](const J& j, W& w) { return read_bool(j, w.maximized); }},
        {{"visible"}, [](const J& j, W& w) { return read_bool(j, w.visible); }},
        {{"decorations"}, [](const J& j, W& w) { return read_bool(j, w.decorations); }},
        {{"alwaysOnBottom", "always-on-bottom"},
         [](const J& j, W& w) { return read_bool(j, w.alwaysOnBottom); }},
        {{"alwaysOnTop", "always-on-top"},
         [](const J& j, W& w) { return read_bool(j, w.alwaysOnTop); }},
        {{"visibleOnAllWorkspaces", "visible-on-all-workspaces"},
         [](const J& j, W& w) { return read_bool(j, w.visibleOnAllWorkspaces); }},
        {{"contentProtected", "content-protected"},
         [](const J& j, W& w) { return read_bool(j, w.contentProtected); }},
        {{"skipTaskbar", "skip-taskbar"},
         [](const J& j, W& w) { return read_bool(j, w.skipTaskbar); }},
        // The one multi-word key without a kebab-case name.
        {{"windowClassname"}, [](const J& j, W& w) { return opt_text(j, w.windowClassname); }},
        {{"noRedirectionBitmap", "no-redirection-bitmap"},
         [](const J& j, W& w) { return read_bool(j, w.noRedirectionBitmap); }},
        {{"theme"}, [](const J& j, W& w) { return read_optional(j, w.theme, read_theme<J>); }},
        {{"titleBarStyle", "title-bar-style"},
         [](const J& j, W& w) { return read_title_bar_style(j, w.titleBarStyle); }},
        {{"trafficLightPosition", "traffic-light-position"},
         [](const J& j, W& w) {
             return read_optional(j, w.trafficLightPosition, read_position<J>);
         }},
        {{"hiddenTitle", "hidden-title"},
         [](const J& j, W& w) { return read_bool(j, w.hiddenTitle); }},
        {{"acceptFirstMouse", "accept-first-mouse"},
         [](const J& j, W& w) { return read_bool(j, w.acceptFirstMouse); }},
        {{"tabbingIdentifier", "tabbing-identifier"},
         [](const J& j, W& w) { return opt_text(j, w.tabbingIdentifier); }},
        {{"additionalBrowserArgs", "additional-browser-args"},
         [](const J& j, W& w) { return opt_text(j, w.additionalBrowserArgs); }},
        {{"shadow"}, [](const J& j, W& w) { return read_bool(j, w.shadow); }},
        {{"windowEffects", "window-effects"},
         [](const J& j, W& w) { return read_optional(j, w.windowEffects, read_effects<J>); }},
        {{"incognito"}, [](const J& j, W& w) { return read_bool(j, w.incognito); }},
        {{"parent"}, [](const J& j, W& w) { return opt_text(j, w.parent); }},
        {{"proxyUrl", "proxy-url"},
         [](const J& j, W& w) { return read_optional_url(j, w.proxyUrl); }},
        {{"zoomHotkeysEnabled", "zoom-hotkeys-enabled"},
         [](const J& j, W& w) { return read_bool(j, w.zoomHotkeysEnabled); }},
        {{"browserExtensionsEnabled", "browser-extensions-enabled"},
         [](const J& j, W& w) { return read_bool(j, w.browserExtensionsEnabled); }},
        {{"browserAcceleratorKeys", "browser-accelerator-keys"},
         [](const J& j, W& w) { return read_bool(j, w.browserAcceleratorKeys); }},
        {{"useHttpsScheme", "use-https-scheme"},
         [](const J& j, W& w) { return read_bool(j, w.useHttpsScheme); }},
        {{"devtools"}, [](const J& j, W& w) { return read_optional(j, w.devtools, read_bool<J>); }},
        {{"backgroundColor", "background-color"},
         [](const J& j, W& w) { return read_optional(j, w.backgroundColor, read_color_value<J>); }},
        {{"backgroundThrottling", "background-throttling"},
         [](const J& j, W& w) {
             return read_optional(j, w.backgroundThrottling,
                                  [](const J& s, BackgroundThrottlingPolicy& p) {
                                      return read_variant(s, p, std::span(kThrottlingPolicies));
                                  });
         }},
        {{"javascriptDisabled", "javascript-disabled"},
         [](const J& j, W& w) { return read_bool(j, w.javascriptDisabled); }},
        {{"allowLinkPreview", "allow-link-preview"},
         [](const J& j, W& w) { return read_bool(j, w.allowLinkPreview); }},
        {{"disableInputAccessoryView", "disable-input-accessory-view",
          "disable_input_accessory_view"},
         [](const J& j, W& w) { return read_bool(j, w.disableInputAccessoryView); }},
        {{"dataDirectory", "data-directory"},
         [](const J& j, W& w) { return opt_text(j, w.dataDirectory); }},
        {{"dataStoreIdentifier", "data-store-identifier"},
         [](const J& j, W& w) {
             return read_optional(j, w.dataStoreIdentifier, read_data_store_id<J>);
         }},
        {{"profileIdentifier", "profile-identifier"},
         [](const J& j, W& w) {
             return read_optional(j, w.profileIdentifier, read_data_store_id<J>);
         }},
        {{"scrollBarStyle", "scroll-bar-style"},
         [](const J& j,
            W& w) { return read_variant(j, w.scrollBarStyle, std::span(kScrollBarStyles)); }},
        {{"limitNavigationsToAppBoundDomains", "limit-navigations-to-app-bound-domains"},
         [](const J& j, W& w) { return read_bool(j, w.limitNavigationsToAppBoundDomains); }},
        {{"activityName", "activity-name"},
         [](const J& j, W& w) { return opt_text(j, w.activityName); }},
        {{"createdByActivityName", "created-by-activity-name"},
         [](const J& j, W& w) { return opt_text(j, w.createdByActivityName); }},
        {{"requestedBySceneIdentifier", "requested-by-scene-identifier"},
         [](const J& j, W& w) { return opt_text(j, w.requestedBySceneIdentifier); }},
        {{"generalAutofillEnabled", "general-autofill-enabled"},
         [](const J& j, W& w) { return read_bool(j, w.generalAutofillEnabled); }},
        {{"onNewWindow", "on-new-window"},
         [](const J& j, W& w) { return read_new_window_policy(j, w.onNewWindow); }},
    };
    // Pins the table at 66 entries, so adding or removing a field also means updating this count.
    static_assert(std::size(fields) == 66);
    return fields;
}

template <class J>
Result<WindowConfig> read_window(const J& v) {
    WindowConfig config;
    TC_TRY((read_record<J, WindowConfig>(v, "WindowConfig", true, window_fields<J>(), config)));
    return config;
}

}  // namespace

// Entry point for a value that has already been parsed.
Result<WindowConfig> read_window_config(const JsonValue& value) { return read_window(value); }

Result<WindowConfig> read_window_config_text(std::string_view text) {
    // A parse failure of the text is returned before any field is read.
    TC_ASSIGN_OR_RETURN(auto tree, parse_settings_text(text));
    return read_window(tree);
}

// Reads one colour on its own with the same rules as the colour fields, returning the Color or the
// first error.
Result<Color> read_color(const JsonValue& value) {
    Color c;
    TC_TRY(read_color_value(value, c));
    return c;
}

}  // namespace tc
