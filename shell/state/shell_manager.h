// The `ShellManager`: the one shared record through which the whole shell reaches the
// configuration, the permission tables and its own tables (windows, web views, menus,
// services, listeners, typed state, resources). Made once by the build from
// the `Context` and the builder; used by the shell's assembly and the bridge. Command groups
// and services reach the shell only through the narrow `GroupHandle`.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/context.h"
#include "runtime/sync.h"
#include "shell/loop/ipc.h"
#include "shell/loop/run_event.h"
#include "shell/loop/window_layer.h"
#include "shell/state/listener_registry.h"
#include "shell/state/menu_registry.h"
#include "shell/state/plugin.h"
#include "shell/state/plugin_store.h"
#include "shell/state/resource_table.h"
#include "shell/state/shell_parts.h"
#include "shell/state/shell_records.h"
#include "shell/state/state_store.h"

namespace tc {

inline constexpr const char* kPoisonedWindowManager = "poisoned window manager";
inline constexpr const char* kPoisonedWebviewManager = "poisoned webview manager";
inline constexpr const char* kPoisonedMenuMutex = "poisoned menu mutex";

// Files `menu` under `id`; answers the menu the id named before, which the caller releases
// after the registry's lock.
std::shared_ptr<Menu> menu_registry_insert(MenuRegistry& registry, std::string id,
                                           std::shared_ptr<Menu> menu);
// Offers `key` to every filed menu in registry order, after the registry's lock is released;
// true when one took it.
bool translate_menu_accelerators(const SharedMenuRegistry& registry, const AcceleratorKey& key);

// The shell's one shared record: the configuration, the permission tables and the shell's own
// tables. The tables are private; every member below copies what it returns under the
// table's lock and returns after the lock is released (the lock rule, docs/architecture.md),
// so a caller may run other modules' code on what it got. Any thread unless a member says
// otherwise.
class ShellManager {
public:
    ShellManager(ShellStateParts parts, Context context);
    ShellManager(const ShellManager&) = delete;
    ShellManager& operator=(const ShellManager&) = delete;

    // Fixed at the build.
    const ApplicationConfig& app_config() const { return appConfig; }
    const PackageInfo& package_info() const { return packageInfo; }
    AssetLookup* assets() const { return assetLookup.get(); }
    const std::optional<std::vector<std::uint8_t>>& app_icon() const { return appIcon; }
    const std::optional<Image>& default_window_icon() const { return windowManager.defaultIcon; }
    const std::optional<std::vector<std::string>>& plugin_scripts() const { return *pluginScripts; }
    const std::string& invoke_key() const { return invokeKey; }
    const std::string& invoke_script() const { return webviewManager.invokeScript; }
    const std::optional<Url>& app_url_override() const { return appUrlOverride; }
    bool restart_on_exit() const { return restartOnExit.load(); }

    // Self-locking records.
    ListenerRegistry& listeners() const { return *listenerRegistry; }
    StateStore& state_store() const { return *stateStore; }
    const SharedResourceTable& resources() const { return resourceTable; }

    // Windows and web views, by label. A window is filed only when its label is free (false
    // otherwise); a web view replaces one of the same label.
    bool add_window(std::shared_ptr<Window> window);
    void add_webview(std::shared_ptr<Webview> webview);
    std::vector<std::shared_ptr<Window>> windows();
    std::vector<std::string> window_labels();
    bool has_windows();
    std::vector<std::shared_ptr<Webview>> webviews();
    // Removes window `label` and its web views, and their page listeners. What leaves the
    // tables is released after their locks: the last reference takes its resources along.
    void forget_window(const std::string& label);
    const std::vector<WindowEventListener>& window_event_listeners() const {
        return *windowManager.windowEventListeners;
    }

    // The services, in store order: a copy, so their hooks run after the store's lock.
    // A poisoned store stops with kPoisonedPluginStore at `where`.
    PluginList plugins(std::source_location where = std::source_location::current());
    std::shared_ptr<Plugin> find_plugin(std::string_view name);
    // Appends `plugin` in place of any of its name; answers those it replaced, which the
    // caller releases (after the lock). Stops on a poisoned store.
    PluginList add_plugin(std::shared_ptr<Plugin> plugin);
    // Stops when the store is poisoned; otherwise does nothing.
    void check_plugin_store();

    // The bridge's parts.
    bool run_command_handler(Invoke& invoke) const { return webviewManager.commandHandler(invoke); }
    void run_page_load_hook(Webview& webview, const PageLoadEvent& event) const;
    std::shared_ptr<IpcHandler> ipc_handler();
    // Installs the command bridge's handler; every web view made afterwards uses it.
    void set_ipc_handler(std::shared_ptr<IpcHandler> handler);
    // Runs `work` on the permission authority under its lock (keep it short: no callbacks)
    // and answers what it answers. A template: it runs for every page call.
    template <class Work>
    auto with_permission_authority(Work work) {
        return work(std::as_const(*unwrap(permissionAuthority.lock())));
    }

    // Menus. Files `menu` under its id and drops the entries of menus that are gone; answers
    // what left the registry (the menu the id named before among them), which the caller
    // releases: a menu's clean-up is its group's code and runs after the lock.
    std::vector<std::shared_ptr<Menu>> file_menu(std::shared_ptr<Menu> menu);
    // The filed menus, in registry order.
    std::vector<std::shared_ptr<Menu>> menus();
    // Offers a key to every filed menu; for the loop's message hook, which holds the registry
    // itself so it needs no manager.
    MessageHook accelerator_handler() const;
    std::shared_ptr<Menu> app_menu();
    // Answers the menu it replaces, which the caller releases after the lock.
    std::shared_ptr<Menu> exchange_app_menu(std::shared_ptr<Menu> menu);
    const std::vector<MenuEventListener>& menu_event_listeners() const {
        return menuManager.menuEventListeners;
    }
    // The handler filed for menu item `id`; empty when none.
    std::function<void(const MenuEvent&)> menu_item_handler(const std::string& id);

private:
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
        // Carried: no service registers a scheme, and web views are made without them.
        const std::map<std::string, UriSchemeHandler> customSchemes;
        // Carried: empty, and no web view event is raised to it.
        std::shared_ptr<std::vector<WebviewEventListener>> webviewEventListeners;
        std::string invokeScript;
        // Carried: nothing fills it; the profile commands that would read it are not granted.
        Mutex<std::set<ProfileEntry>> profileTable;
        // The command bridge's handler; installed during the build (shell/loop/ipc.h).
        Mutex<std::shared_ptr<IpcHandler>> ipcHandler;
    };
    struct MenuManager {
        SharedMenuRegistry menuRegistry;
        Mutex<std::shared_ptr<Menu>> appMenuSlot;
        const std::vector<MenuEventListener> menuEventListeners;
        // Carried: nothing files a window's own menu listener.
        Mutex<std::map<std::string, MenuEventListener>> windowMenuEventListeners;
        struct MenuItemEntry {
            std::function<void(const MenuEvent&)> handler;
            std::weak_ptr<void> item;
        };
        // Looked up on every menu event, but nothing files an item: the menu group answers
        // item events through its own channels.
        Mutex<std::map<std::string, MenuItemEntry>> menuItemTable;
    };

    friend std::shared_ptr<Window> find_window(ShellManager&, const WindowLabel&);
    friend std::shared_ptr<Webview> find_webview(ShellManager&, const WebviewLabel&);

    Mutex<PermissionAuthority> permissionAuthority;
    WindowManager windowManager;
    WebviewManager webviewManager;
    MenuManager menuManager;
    PluginStore pluginStore;
    std::shared_ptr<ListenerRegistry> listenerRegistry;
    std::shared_ptr<StateStore> stateStore;
    ApplicationConfig appConfig;
    std::unique_ptr<AssetLookup> assetLookup;
    std::optional<std::vector<std::uint8_t>> appIcon;  // carried: absent, and nothing asks
    PackageInfo packageInfo;
    std::shared_ptr<const BridgePattern> pattern;  // carried: the one pattern there is
    std::shared_ptr<const std::optional<std::vector<std::string>>> pluginScripts;
    // Only cleared at exit: what pages make lives in their web view's table.
    SharedResourceTable resourceTable;
    std::string invokeKey;
    std::optional<ChannelInterceptor> channelInterceptor;  // carried: channels consult none
    std::optional<Url> appUrlOverride;
    std::atomic<bool> restartOnExit{false};  // carried: stays false; the exit path never restarts
};

std::shared_ptr<Window> find_window(ShellManager& manager, const WindowLabel& label);
std::shared_ptr<Webview> find_webview(ShellManager& manager, const WebviewLabel& label);

// The hosted application's address: the override when one is set, else the configured
// address; null when neither is a URL. Pages of its origin are Local.
const Url* hosted_app_url(const ShellManager& manager);

// The first stage of the build: consumes the Context and the builder's share.
std::shared_ptr<ShellManager> make_shell_manager(ShellStateParts parts, Context context);

}  // namespace tc
