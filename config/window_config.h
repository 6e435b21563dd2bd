// The settings of one window (66 keys) and their reader from JSON. The configuration holds
// the main window's record; the shell's window-creation commands read page-sent JSON with
// the same reader, so everything read here is untrusted input.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/json_value.h"
#include "support/result.h"
#include "support/url.h"

namespace tc {

// Where a web view navigates: an http(s) address, an address of another scheme, or a path
// within the application's own pages (resolved by the shell against the app's base address).
struct WebviewUrl {
    enum class Kind { App, External, CustomProtocol };
    Kind kind = Kind::App;
    std::string path;        // Kind::App
    std::optional<Url> url;  // Kind::External and Kind::CustomProtocol

    static WebviewUrl app(std::string path);
    // Classifies a text: an absolute URL (http/https or another scheme), else an app path.
    static WebviewUrl from_text(std::string_view text);
    bool operator==(const WebviewUrl&) const = default;
};

enum class Theme { Light, Dark };
enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class ScrollBarStyle { Default, FluentOverlay };
enum class BackgroundThrottlingPolicy { Disabled, Suspend, Throttle };

struct Color {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;
    bool operator==(const Color&) const = default;
};

struct LogicalPosition {
    double x = 0;
    double y = 0;
    bool operator==(const LogicalPosition&) const = default;
};

struct PreventOverflowMargin {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PreventOverflowMargin&) const = default;
};
// true/false, or keep the window inside the monitor minus a margin.
using PreventOverflow = std::variant<bool, PreventOverflowMargin>;

enum class WindowEffect {
    AppearanceBased,
    Light,
    Dark,
    MediumLight,
    UltraDark,
    Titlebar,
    Selection,
    Menu,
    Popover,
    Sidebar,
    HeaderView,
    Sheet,
    WindowBackground,
    HudWindow,
    FullScreenUI,
    Tooltip,
    ContentBackground,
    UnderWindowBackground,
    UnderPageBackground,
    LiquidGlassRegular,
    LiquidGlassClear,
    Mica,
    MicaDark,
    MicaLight,
    Tabbed,
    TabbedDark,
    TabbedLight,
    Blur,
    Acrylic,
};
enum class WindowEffectState { FollowsWindowActiveState, Active, Inactive };

struct WindowEffectsConfig {
    std::vector<WindowEffect> effects;
    std::optional<WindowEffectState> state;
    std::optional<double> radius;
    std::optional<Color> color;
    bool interactive = false;
    bool operator==(const WindowEffectsConfig&) const = default;
};

// What happens when a page asks to open a new window.
struct NewWindowPolicy {
    enum class Action { AllowDefault, AllowShellWindow, Deny };
    Action action = Action::Deny;
    std::optional<std::vector<std::string>> urls;  // only with the two allow actions
    bool operator==(const NewWindowPolicy&) const = default;
};

using DataStoreId = std::array<std::uint8_t, 16>;

struct WindowConfig {
    std::string label = "main";
    bool create = true;
    WebviewUrl url = WebviewUrl::app("index.html");
    std::optional<std::string> userAgent;
    bool dragDropEnabled = true;
    bool center = false;
    std::optional<double> x;
    std::optional<double> y;
    double width = 800;
    double height = 600;
    std::optional<double> minWidth;
    std::optional<double> minHeight;
    std::optional<double> maxWidth;
    std::optional<double> maxHeight;
    std::optional<PreventOverflow> preventOverflow;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    std::string title = "Shell App";
    bool fullscreen = false;
    bool focus = true;
    bool focusable = true;
    bool transparent = false;
    bool maximized = false;
    bool visible = true;
    bool decorations = true;
    bool alwaysOnBottom = false;
    bool alwaysOnTop = false;
    bool visibleOnAllWorkspaces = false;
    bool contentProtected = false;
    bool skipTaskbar = false;
    std::optional<std::string> windowClassname;
    bool noRedirectionBitmap = false;
    std::optional<Theme> theme;
    TitleBarStyle titleBarStyle = TitleBarStyle::Visible;
    std::optional<LogicalPosition> trafficLightPosition;
    bool hiddenTitle = false;
    bool acceptFirstMouse = false;
    std::optional<std::string> tabbingIdentifier;
    std::optional<std::string> additionalBrowserArgs;
    bool shadow = true;
    std::optional<WindowEffectsConfig> windowEffects;
    bool incognito = false;
    std::optional<std::string> parent;
    std::optional<Url> proxyUrl;
    bool zoomHotkeysEnabled = false;
    bool browserExtensionsEnabled = false;
    bool browserAcceleratorKeys = true;
    bool useHttpsScheme = false;
    std::optional<bool> devtools;
    std::optional<Color> backgroundColor;
    std::optional<BackgroundThrottlingPolicy> backgroundThrottling;
    bool javascriptDisabled = false;
    bool allowLinkPreview = true;
    bool disableInputAccessoryView = false;
    std::optional<std::string> dataDirectory;
    std::optional<DataStoreId> dataStoreIdentifier;
    std::optional<DataStoreId> profileIdentifier;
    ScrollBarStyle scrollBarStyle = ScrollBarStyle::Default;
    bool limitNavigationsToAppBoundDomains = false;
    std::optional<std::string> activityName;
    std::optional<std::string> createdByActivityName;
    std::optional<std::string> requestedBySceneIdentifier;
    bool generalAutofillEnabled = true;
    NewWindowPolicy onNewWindow;

    bool operator==(const WindowConfig&) const = default;
};

// Reads a window record from a JSON object (or the array form). Keys of a JsonValue are
// already unique, so a key can repeat only as a name and its alias.
Result<WindowConfig> read_window_config(const JsonValue& value);

// Reads a window record from JSON text; unlike the JsonValue reader this also sees a key
// written twice in the text.
Result<WindowConfig> read_window_config_text(std::string_view text);

// Reads a colour in any of its forms: "#rgb", "#rrggbb", "#rrggbbaa" (the "#" optional),
// [r, g, b], [r, g, b, a] or {"red", "green", "blue", "alpha"?}.
Result<Color> read_color(const JsonValue& value);

}  // namespace tc
