// The settings of one window (66 keys) and their reader from JSON. The configuration holds
// the main window's record. The reader is the one a page-sent window record would go through
// (the window-creation commands, which no page is granted and this build does not carry
// out), so everything read here is treated as untrusted input.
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

// The shell applies label, create, url, title, the size and its bounds, resizable, visible,
// center, maximized, decorations and the two key switches when it creates a window
// (shell/app.cpp). Fields marked "carried" are kept as read but applied by nothing here: the
// main window leaves them at their defaults, and no page may create a window that sets them.
struct WindowConfig {
    std::string label = "main";
    bool create = true;
    WebviewUrl url = WebviewUrl::app("index.html");
    std::optional<std::string> userAgent;  // carried
    bool dragDropEnabled = true;           // carried
    bool center = false;
    std::optional<double> x;  // carried
    std::optional<double> y;  // carried
    double width = 800;
    double height = 600;
    std::optional<double> minWidth;
    std::optional<double> minHeight;
    std::optional<double> maxWidth;
    std::optional<double> maxHeight;
    std::optional<PreventOverflow> preventOverflow;  // carried
    bool resizable = true;
    bool maximizable = true;  // carried
    bool minimizable = true;  // carried
    bool closable = true;     // carried
    std::string title = "Shell App";
    bool fullscreen = false;   // carried
    bool focus = true;         // carried
    bool focusable = true;     // carried
    bool transparent = false;  // carried
    bool maximized = false;
    bool visible = true;
    bool decorations = true;
    bool alwaysOnBottom = false;                           // carried
    bool alwaysOnTop = false;                              // carried
    bool visibleOnAllWorkspaces = false;                   // carried
    bool contentProtected = false;                         // carried
    bool skipTaskbar = false;                              // carried
    std::optional<std::string> windowClassname;            // carried
    bool noRedirectionBitmap = false;                      // carried
    std::optional<Theme> theme;                            // carried
    TitleBarStyle titleBarStyle = TitleBarStyle::Visible;  // carried
    std::optional<LogicalPosition> trafficLightPosition;   // carried
    bool hiddenTitle = false;                              // carried
    bool acceptFirstMouse = false;                         // carried
    std::optional<std::string> tabbingIdentifier;          // carried
    std::optional<std::string> additionalBrowserArgs;      // carried
    bool shadow = true;                                    // carried
    std::optional<WindowEffectsConfig> windowEffects;      // carried
    bool incognito = false;                                // carried
    std::optional<std::string> parent;                     // carried
    std::optional<Url> proxyUrl;                           // carried
    bool zoomHotkeysEnabled = false;
    bool browserExtensionsEnabled = false;  // carried
    bool browserAcceleratorKeys = true;
    bool useHttpsScheme = false;                                     // carried
    std::optional<bool> devtools;                                    // carried
    std::optional<Color> backgroundColor;                            // carried
    std::optional<BackgroundThrottlingPolicy> backgroundThrottling;  // carried
    bool javascriptDisabled = false;                                 // carried
    bool allowLinkPreview = true;                                    // carried
    bool disableInputAccessoryView = false;                          // carried
    std::optional<std::string> dataDirectory;                        // carried
    std::optional<DataStoreId> dataStoreIdentifier;                  // carried
    std::optional<DataStoreId> profileIdentifier;                    // carried
    ScrollBarStyle scrollBarStyle = ScrollBarStyle::Default;         // carried
    bool limitNavigationsToAppBoundDomains = false;                  // carried
    std::optional<std::string> activityName;                         // carried
    std::optional<std::string> createdByActivityName;                // carried
    std::optional<std::string> requestedBySceneIdentifier;           // carried
    bool generalAutofillEnabled = true;                              // carried
    NewWindowPolicy onNewWindow;                                     // carried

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
