// The `ShellManager`: the one shared record through which the whole shell reaches the
// configuration, the permission tables and its own tables (windows, web views, menus,
// services, listeners, typed state, resources). Made once by the build from the `Context`
// and the builder; shared by the ShellApp, its handles, the bridge and every service.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/context.h"
#include "runtime/sync.h"
#include "shell/loop/ipc.h"
#include "shell/loop/run_event.h"
#include "shell/loop/window_layer.h"
#include "shell/state/listener_registry.h"
#include "shell/state/plugin.h"
#include "shell/state/plugin_store.h"
#include "shell/state/resource_table.h"
#include "shell/state/shell_parts.h"
#include "shell/state/state_store.h"

namespace tc {

inline constexpr const char* kPoisonedWindowManager = "poisoned window manager";
inline constexpr const char* kPoisonedWebviewManager = "poisoned webview manager";
inline constexpr const char* kPoisonedMenuMutex = "poisoned menu mutex";

// A window the shell made. The label is read under the window's own lock.
class Window {
public:
    explicit Window(std::string label) : m_label(std::move(label)) {}
    std::string label() { return *unwrap(m_label.lock()); }
    const SharedResourceTable& resources() const { return m_resources; }

private:
    Mutex<std::string> m_label;
    SharedResourceTable m_resources = make_resource_table();
};

// The document committed in a web view's top frame. `id` is new with every commit (unique
// in the process; 0 before the first); page-bound state (listeners, pending callbacks, parked
// channel payloads) is tied to it. `url` is the address the document was committed at,
// absent until the first commit: while it is absent no page call passes.
struct CommittedDocument {
    std::uint64_t id = 0;
    std::optional<std::string> url;
};

// A web view the shell made, inside the window `window_label()`.
class Webview {
public:
    Webview(std::string label, std::string window_label)
        : m_label(std::move(label)), m_window_label(std::move(window_label)) {}
    const std::string& label() const { return m_label; }
    std::string window_label() { return *unwrap(m_window_label.lock()); }
    const SharedResourceTable& resources() const { return m_resources; }

    CommittedDocument document() { return *unwrap(m_document.lock()); }
    // Records a commit in the top frame; returns the new document.
    CommittedDocument commit_document(std::string url);

private:
    std::string m_label;
    Mutex<std::string> m_window_label;
    SharedResourceTable m_resources = make_resource_table();
    Mutex<CommittedDocument> m_document;
};

// Files `menu` under `id`; returns the menu the id named before.
std::shared_ptr<Menu> menu_registry_insert(MenuRegistry& registry, std::string id,
                                           std::shared_ptr<Menu> menu);
// Offers a key to every registered menu in registry order; true when one took it.
bool translate_menu_accelerators(const SharedMenuRegistry& registry, const AcceleratorKey& key);

struct WindowManager {
    Mutex<std::map<std::string, std::shared_ptr<Window>>> windowTable;
    std::optional<Image> defaultIcon;
    std::shared_ptr<std::vector<WindowEventListener>> windowEventListeners;
};

struct ProfileEntry {
    std::string name;
    std::uint8_t flag = 0;
    auto operator<=>(const ProfileEntry&) const = default;
};

struct WebviewManager {
    Mutex<std::map<std::string, std::shared_ptr<Webview>>> webviewTable;
    CommandHandler commandHandler = no_command_handler;
    std::optional<PageLoadHook> pageLoadHook;
    Mutex<std::map<std::string, UriSchemeHandler>> customSchemes;
    std::shared_ptr<std::vector<WebviewEventListener>> webviewEventListeners;
    std::string invokeScript;
    Mutex<std::set<ProfileEntry>> profileTable;
    // The command bridge's handler; installed during the build (shell/loop/ipc.h).
    Mutex<std::shared_ptr<IpcHandler>> ipcHandler;
};

struct MenuManager {
    SharedMenuRegistry menuRegistry = std::make_shared<Mutex<MenuRegistry>>();
    Mutex<std::shared_ptr<Menu>> appMenuSlot;
    Mutex<std::vector<MenuEventListener>> menuEventListeners;
    Mutex<std::map<std::string, MenuEventListener>> windowMenuEventListeners;
    struct MenuItemEntry {
        std::function<void(const MenuEvent&)> handler;
        std::weak_ptr<void> item;
    };
    Mutex<std::map<std::string, MenuItemEntry>> menuItemTable;
};

struct ShellManager {
    ShellManager(ShellStateParts parts, Context context);

    Mutex<PermissionAuthority> permissionAuthority;
    WindowManager windowManager;
    WebviewManager webviewManager;
    MenuManager menuManager;
    PluginStore pluginStore;
    std::shared_ptr<ListenerRegistry> listenerRegistry;
    std::shared_ptr<StateStore> stateStore;
    ApplicationConfig appConfig;
    std::unique_ptr<AssetLookup> assets;
    std::optional<std::vector<std::uint8_t>> appIcon;
    PackageInfo packageInfo;
    std::shared_ptr<const BridgePattern> pattern;
    std::shared_ptr<const std::optional<std::vector<std::string>>> pluginScripts;
    SharedResourceTable resourceTable;
    std::string invokeKey;
    std::optional<ChannelInterceptor> channelInterceptor;
    std::optional<Url> appUrlOverride;
    std::atomic<bool> restartOnExit{false};
};

// Labels as the tables are looked up by: distinct types, so a web view label cannot be
// used to find a window or the other way round.
struct WindowLabel {
    std::string value;
};
struct WebviewLabel {
    std::string value;
};

std::shared_ptr<Window> find_window(ShellManager& manager, const WindowLabel& label);
std::shared_ptr<Webview> find_webview(ShellManager& manager, const WebviewLabel& label);

// The hosted application's address: the override when one is set, else the configured
// address; null when neither is a URL. Pages of its origin are Local.
const Url* hosted_app_url(const ShellManager& manager);

// The first stage of the build: consumes the Context and the builder's share.
std::shared_ptr<ShellManager> make_shell_manager(ShellStateParts parts, Context context);

// Installs the command bridge's handler; every web view made afterwards uses it.
void set_ipc_handler(ShellManager& manager, std::shared_ptr<IpcHandler> handler);

}  // namespace tc
