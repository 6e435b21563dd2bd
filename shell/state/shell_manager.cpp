/*
 * Implements the `ShellManager`: the constructor moves the start-up parts and context into the
 * window, web view and menu managers, the plugin store and the shared tables. Lookups and listings
 * copy entries out under the table's lock, and a poisoned table stops with its named message.
 * Removals and replacements move the old entries out and release them after the lock, so their
 * destructors run unlocked. Menus are filed by id, and each filing drops the menus that report
 * themselves expired. Accelerator keys go to copies of the filed menus. Forgetting a window drops
 * its web views and their page listeners.
 */
#include "shell/state/shell_manager.h"

#include <algorithm>

namespace tc {

// Returns null for a new id. For an id already filed, it stores the new menu and returns the old
// one, for the caller to release after the lock.
std::shared_ptr<Menu> menu_registry_insert(MenuRegistry& registry, std::string id,
                                           std::shared_ptr<Menu> menu) {
    auto [it, inserted] = registry.try_emplace(std::move(id), menu);
    if (inserted) return nullptr;
    return std::exchange(it->second, std::move(menu));
}

// The menus are asked in the map's id order, and the first one that takes the key ends the search.
bool translate_menu_accelerators(const SharedMenuRegistry& registry, const AcceleratorKey& key) {
    // The menus act outside the registry's lock: an accelerator's action may file or drop
    // menus, and a menu may be released by it.
    std::vector<std::shared_ptr<Menu>> menus;
    {
        auto table = unwrap(registry->lock());
        menus.reserve(table->size());
        for (const auto& entry : *table) menus.push_back(entry.second);
    }
    for (const auto& menu : menus) {
        // Null entries are skipped rather than dereferenced.
        if (menu && menu->translate_accelerator(key)) return true;
    }
    return false;
}

// The window and web view event listener lists move into shared vectors. The window and web view
// tables, the profile table, the IPC handler slot, the app menu slot and the menu item table start
// empty. The menu registry, listener registry and resource table are created fresh.
ShellManager::ShellManager(ShellStateParts parts, Context context)
    : permissionAuthority(std::move(context.permissionAuthority)),
      windowManager{.windowTable = {},
                    .defaultIcon = std::move(context.defaultWindowIcon),
                    .windowEventListeners = std::make_shared<std::vector<WindowEventListener>>(
                        std::move(parts.windowEventListeners))},
      webviewManager{.webviewTable = {},
                     .commandHandler = std::move(parts.commandHandler),
                     .pageLoadHook = std::move(parts.pageLoadHook),
                     .customSchemes = std::move(parts.uriSchemeHandlers),
                     .webviewEventListeners = std::make_shared<std::vector<WebviewEventListener>>(
                         std::move(parts.webviewEventListeners)),
                     .invokeScript = std::move(parts.invokeScript),
                     .profileTable = {},
                     .ipcHandler = {}},
      menuManager{.menuRegistry = std::make_shared<Mutex<MenuRegistry>>(),
                  .appMenuSlot = {},
                  .menuEventListeners = std::move(parts.menuEventListeners),
                  .windowMenuEventListeners = {},
                  .menuItemTable = {}},
      pluginStore(std::move(parts.plugins)),
      listenerRegistry(new_listener_registry()),
      stateStore(std::move(parts.stateStore)),
      appConfig(std::move(context.appConfig)),
      assetLookup(std::move(context.assets)),
      appIcon(std::move(context.appIcon)),
      packageInfo(std::move(context.packageInfo)),
      pattern(std::make_shared<const BridgePattern>(context.pattern)),
      pluginScripts(std::make_shared<const std::optional<std::vector<std::string>>>(
          std::move(context.pluginScripts))),
      resourceTable(make_resource_table()),
      invokeKey(std::move(parts.invokeKey)),
      channelInterceptor(std::move(parts.channelInterceptor)) {}

std::shared_ptr<ShellManager> make_shell_manager(ShellStateParts parts, Context context) {
    return std::make_shared<ShellManager>(std::move(parts), std::move(context));
}

// Returns null when no window has the label.
std::shared_ptr<Window> find_window(ShellManager& manager, const WindowLabel& label) {
    auto table = manager.windowManager.windowTable.lock_or_stop(kPoisonedWindowManager);
    auto it = table->find(label.value);
    return it == table->end() ? nullptr : it->second;
}

bool ShellManager::add_window(std::shared_ptr<Window> window) {
    auto table = windowManager.windowTable.lock_or_stop(kPoisonedWindowManager);
    // Returns false when the label is already filed; unlike `add_webview`, the existing window
    // stays and the new one is not stored.
    return table->try_emplace(window->label(), window).second;
}

void ShellManager::add_webview(std::shared_ptr<Webview> webview) {
    // The replaced web view, if any, is released after the lock.
    std::shared_ptr<Webview> replaced;
    {
        auto table = webviewManager.webviewTable.lock_or_stop(kPoisonedWebviewManager);
        auto [it, inserted] = table->try_emplace(webview->label(), webview);
        // A duplicate label replaces the filed web view, and the old one leaves this scope after
        // the lock.
        if (!inserted) replaced = std::exchange(it->second, std::move(webview));
    }
}

std::vector<std::shared_ptr<Window>> ShellManager::windows() {
    std::vector<std::shared_ptr<Window>> windows;
    auto table = windowManager.windowTable.lock_or_stop(kPoisonedWindowManager);
    for (const auto& entry : *table) windows.push_back(entry.second);
    return windows;
}

std::vector<std::string> ShellManager::window_labels() {
    std::vector<std::string> labels;
    auto table = windowManager.windowTable.lock_or_stop(kPoisonedWindowManager);
    for (const auto& entry : *table) labels.push_back(entry.first);
    return labels;
}

bool ShellManager::has_windows() {
    return !windowManager.windowTable.lock_or_stop(kPoisonedWindowManager)->empty();
}

std::vector<std::shared_ptr<Webview>> ShellManager::webviews() {
    std::vector<std::shared_ptr<Webview>> webviews;
    auto table = webviewManager.webviewTable.lock_or_stop(kPoisonedWebviewManager);
    for (const auto& entry : *table) webviews.push_back(entry.second);
    return webviews;
}

// Works in three steps: the window is taken out and released, then every web view whose window
// label matches is taken out and released, and only after both locks are dropped are their page
// listeners removed.
void ShellManager::forget_window(const std::string& label) {
    std::shared_ptr<Window> window;
    {
        auto table = windowManager.windowTable.lock_or_stop(kPoisonedWindowManager);
        if (auto node = table->extract(label)) window = std::move(node.mapped());
    }
    // Releases the window here, outside any lock and before the web view table is locked.
    window.reset();
    std::vector<std::string> gone;
    std::vector<std::shared_ptr<Webview>> released;
    {
        auto table = webviewManager.webviewTable.lock_or_stop(kPoisonedWebviewManager);
        for (auto it = table->begin(); it != table->end();) {
            if (it->second->window_label() == label) {
                gone.push_back(it->first);
                released.push_back(std::move(it->second));
                it = table->erase(it);
            } else {
                ++it;
            }
        }
    }
    released.clear();
    // The listener registry has its own lock, so it is called only once both tables are unlocked.
    for (const auto& webview : gone) listenerRegistry->remove_webview(webview);
}

PluginList ShellManager::plugins(std::source_location where) {
    return plugin_snapshot(pluginStore, where);
}

std::shared_ptr<Plugin> ShellManager::find_plugin(std::string_view name) {
    return tc::find_plugin(pluginStore, name);
}

PluginList ShellManager::add_plugin(std::shared_ptr<Plugin> plugin) {
    // The entries returned are the ones this plugin displaced by name; the caller holds them until
    // after this lock is dropped.
    return tc::add_plugin(*unwrap(pluginStore.lock()), std::move(plugin));
}

// Takes the lock and drops it at once, so that a poisoned store stops here before any other work.
void ShellManager::check_plugin_store() { unwrap(pluginStore.lock()); }

void ShellManager::run_page_load_hook(Webview& webview, const PageLoadEvent& event) const {
    if (webviewManager.pageLoadHook) (*webviewManager.pageLoadHook)(webview, event);
}

std::shared_ptr<IpcHandler> ShellManager::ipc_handler() {
    // Returns a copy of the handler pointer, which is null until `set_ipc_handler` stores one.
    return *unwrap(webviewManager.ipcHandler.lock());
}

void ShellManager::set_ipc_handler(std::shared_ptr<IpcHandler> handler) {
    // The handler replaced, if any, is released after the lock.
    std::shared_ptr<IpcHandler> replaced;
    {
        auto slot = unwrap(webviewManager.ipcHandler.lock());
        replaced = std::exchange(*slot, std::move(handler));
    }
}

// Filing has two phases. It snapshots the registry and asks each menu `expired()` with no lock
// held, then, under the lock, drops the entries whose addresses were reported and files the new
// menu. Example: filed {a, b} with b expired; filing c yields {a, c} and returns [b]. Filing a new
// "a" would also return the old a. A menu filed between the snapshot and the lock is checked only
// at the next filing.
std::vector<std::shared_ptr<Menu>> ShellManager::file_menu(std::shared_ptr<Menu> menu) {
    // Whether a menu is gone is its group's to say, so it is asked outside the lock; the
    // copies keep the menus asked about alive, so their entries are recognised by address.
    std::vector<std::shared_ptr<Menu>> filed = menus();
    std::vector<const Menu*> gone;
    for (const auto& entry : filed) {
        if (entry && entry->expired()) gone.push_back(entry.get());
    }
    // The id is read before `menu` is moved into the registry.
    std::string id = menu->id();
    std::vector<std::shared_ptr<Menu>> removed;
    {
        auto registry = menuManager.menuRegistry->lock_or_stop(kPoisonedMenuMutex);
        for (auto it = registry->begin(); it != registry->end();) {
            if (std::find(gone.begin(), gone.end(), it->second.get()) != gone.end()) {
                removed.push_back(std::move(it->second));
                it = registry->erase(it);
            } else {
                ++it;
            }
        }
        if (auto replaced = menu_registry_insert(*registry, std::move(id), std::move(menu)))
            removed.push_back(std::move(replaced));
    }
    return removed;
}

std::vector<std::shared_ptr<Menu>> ShellManager::menus() {
    std::vector<std::shared_ptr<Menu>> menus;
    auto registry = menuManager.menuRegistry->lock_or_stop(kPoisonedMenuMutex);
    menus.reserve(registry->size());
    for (const auto& entry : *registry) menus.push_back(entry.second);
    return menus;
}

MessageHook ShellManager::accelerator_handler() const {
    // The hook holds the shared registry, not the manager, and locks it on each key.
    return [registry = menuManager.menuRegistry](const AcceleratorKey& key) {
        return translate_menu_accelerators(registry, key);
    };
}

std::shared_ptr<Menu> ShellManager::app_menu() {
    return *menuManager.appMenuSlot.lock_or_stop(kPoisonedMenuMutex);
}

// Returns the previous app menu, for the caller to release outside the slot's lock.
std::shared_ptr<Menu> ShellManager::exchange_app_menu(std::shared_ptr<Menu> menu) {
    return std::exchange(*menuManager.appMenuSlot.lock_or_stop(kPoisonedMenuMutex),
                         std::move(menu));
}

std::function<void(const MenuEvent&)> ShellManager::menu_item_handler(const std::string& id) {
    auto items = unwrap(menuManager.menuItemTable.lock());
    auto it = items->find(id);
    // Returns a copy of the handler, or null for an unknown id, so the caller can run it after the
    // table's lock.
    return it == items->end() ? nullptr : it->second.handler;
}

// Ids come from one counter shared by every web view and start at 1, so each commit gets a new id.
// Example: a first commit anywhere gets 1 and the next gets 2, which lets the listener registry
// tell a web view's earlier documents apart. A copy taken under the lock is returned.
CommittedDocument Webview::commit_document(std::string url) {
    static std::atomic<std::uint64_t> next_id{1};
    auto document = unwrap(m_document.lock());
    document->id = next_id.fetch_add(1);
    document->url = std::move(url);
    return *document;
}

std::shared_ptr<Webview> find_webview(ShellManager& manager, const WebviewLabel& label) {
    auto table = manager.webviewManager.webviewTable.lock_or_stop(kPoisonedWebviewManager);
    auto it = table->find(label.value);
    return it == table->end() ? nullptr : it->second;
}

// An override wins. Otherwise the configured distribution location is used only when it is an
// address with a URL, and the result is null in every other case. The pointer refers into the
// manager's own data.
const Url* hosted_app_url(const ShellManager& manager) {
    if (const auto& url = manager.app_url_override()) return &*url;
    const auto& location = manager.app_config().build.distributionUrl;
    if (!location || location->kind != DistributionLocation::Kind::Address || !location->url)
        return nullptr;
    return &*location->url;
}

}  // namespace tc
