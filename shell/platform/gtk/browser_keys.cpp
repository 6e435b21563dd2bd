// The browser keys of a web view: reload, reload past the cache, back, forward, print, and
// the zoom keys, each group only where the window's settings turn it on. The window calls
// handle_browser_key for key presses that the page let pass; back and forward also come from
// a page-side script, since arrow keys never come back from the page.
#include <algorithm>
#include <cstdint>

#include "shell/platform/gtk/gtk_error_page.h"
#include "shell/platform/gtk/gtk_loop.h"
#include "shell/platform/gtk/gtk_page_activity.h"

namespace tc::gtk {

namespace {

enum class BrowserAction {
    Reload,
    ReloadPastCache,
    Back,
    Forward,
    Print,
    ZoomIn,
    ZoomOut,
    ZoomReset
};

struct BrowserKey {
    guint keysym;  // as typed without Shift, letters lower case (see accelerator_key)
    std::uint32_t modifiers;
    BrowserAction action;
};

constexpr std::uint32_t kCtrl = kModifierControl;
constexpr std::uint32_t kShift = kModifierShift;
constexpr std::uint32_t kAlt = kModifierAlt;

constexpr BrowserKey kBrowserKeys[] = {
    {GDK_KEY_F5, 0, BrowserAction::Reload},
    {GDK_KEY_r, kCtrl, BrowserAction::Reload},
    {GDK_KEY_F5, kShift, BrowserAction::ReloadPastCache},
    {GDK_KEY_r, kCtrl | kShift, BrowserAction::ReloadPastCache},
    // Reach the window only while the web view does not have the focus (arrow keys that the
    // web view took never come back); the page-side script handles them otherwise.
    {GDK_KEY_Left, kAlt, BrowserAction::Back},
    {GDK_KEY_Right, kAlt, BrowserAction::Forward},
    {GDK_KEY_p, kCtrl, BrowserAction::Print},
};

// Plus is Shift and the = key on most layouts; Ctrl and = alone zooms in too, as browsers do.
constexpr BrowserKey kZoomKeys[] = {
    {GDK_KEY_equal, kCtrl, BrowserAction::ZoomIn},
    {GDK_KEY_equal, kCtrl | kShift, BrowserAction::ZoomIn},
    {GDK_KEY_plus, kCtrl, BrowserAction::ZoomIn},
    {GDK_KEY_KP_Add, kCtrl, BrowserAction::ZoomIn},
    {GDK_KEY_minus, kCtrl, BrowserAction::ZoomOut},
    {GDK_KEY_KP_Subtract, kCtrl, BrowserAction::ZoomOut},
    {GDK_KEY_0, kCtrl, BrowserAction::ZoomReset},
};

constexpr double kZoomStep = 1.1;
constexpr double kMinZoom = 0.3;
constexpr double kMaxZoom = 5.0;

template <std::size_t N>
const BrowserKey* find_key(const BrowserKey (&keys)[N], const AcceleratorKey& key) {
    auto it = std::find_if(std::begin(keys), std::end(keys), [&](const BrowserKey& k) {
        return k.keysym == key.keyval && k.modifiers == key.modifiers;
    });
    return it == std::end(keys) ? nullptr : it;
}

void perform(WebKitWebView* view, BrowserAction action) {
    switch (action) {
    case BrowserAction::Reload:
        webkit_web_view_reload(view);
        break;
    case BrowserAction::ReloadPastCache:
        webkit_web_view_reload_bypass_cache(view);
        break;
    case BrowserAction::Back:
        webkit_web_view_go_back(view);
        break;
    case BrowserAction::Forward:
        webkit_web_view_go_forward(view);
        break;
    case BrowserAction::Print:
        print_for_user(view);
        break;
    case BrowserAction::ZoomIn:
        webkit_web_view_set_zoom_level(
            view, std::min(webkit_web_view_get_zoom_level(view) * kZoomStep, kMaxZoom));
        break;
    case BrowserAction::ZoomOut:
        webkit_web_view_set_zoom_level(
            view, std::max(webkit_web_view_get_zoom_level(view) / kZoomStep, kMinZoom));
        break;
    case BrowserAction::ZoomReset:
        webkit_web_view_set_zoom_level(view, 1.0);
        break;
    }
}

// In the shell's own script world, where page scripts cannot reach it. It acts once the
// whole dispatch is over, so any page handler may have prevented the key's default first.
constexpr const char* kHistoryKeysScript = R"((function () {
  addEventListener('keydown', (e) => {
    if (!e.isTrusted || !e.altKey || e.ctrlKey || e.shiftKey || e.metaKey) return;
    const step = e.key === 'ArrowLeft' ? -1 : (e.key === 'ArrowRight' ? 1 : 0);
    if (step !== 0) setTimeout(() => { if (!e.defaultPrevented) history.go(step); }, 0);
  }, true);
})();)";

}  // namespace

void add_history_keys_script(WebKitUserContentManager* content) {
    add_user_script(content, kHistoryKeysScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                    kShellScriptWorld);
}

bool handle_browser_key(WebKitWebView* view, const AcceleratorKey& key,
                        bool browser_accelerator_keys, bool zoom_hotkeys) {
    const BrowserKey* found = nullptr;
    if (browser_accelerator_keys) found = find_key(kBrowserKeys, key);
    if (!found && zoom_hotkeys) found = find_key(kZoomKeys, key);
    if (!found) return false;
    perform(view, found->action);
    return true;
}

}  // namespace tc::gtk
