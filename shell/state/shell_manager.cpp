#include "shell/state/shell_manager.h"

namespace tc {

std::shared_ptr<Menu> menu_registry_insert(MenuRegistry& registry, std::string id,
                                           std::shared_ptr<Menu> menu) {
    auto [it, inserted] = registry.try_emplace(std::move(id), menu);
    if (inserted) return nullptr;
    return std::exchange(it->second, std::move(menu));
}

bool translate_menu_accelerators(const SharedMenuRegistry& registry, const AcceleratorKey& key) {
    // The menus act outside the registry's lock: an accelerator's action may file or drop
    // menus, and a menu may be released by it.
    std::vector<std::shared_ptr<Menu>> menus;
    {
        auto table = unwrap(registry->lock());
        menus.reserve(table->size());
        for (const auto& [id, menu] : *table) menus.push_back(menu);
    }
    for (const auto& menu : menus) {
        if (menu && menu->translate_accelerator(key)) return true;
    }
    return false;
}

ShellManager::ShellManager(ShellStateParts parts, Context context)
    : permissionAuthority(std::move(context.permissionAuthority)),
      pluginStore(std::move(parts.plugins)),
      listenerRegistry(new_listener_registry()),
      stateStore(std::move(parts.stateStore)),
      appConfig(std::move(context.appConfig)),
      assets(std::move(context.assets)),
      appIcon(std::move(context.appIcon)),
      packageInfo(std::move(context.packageInfo)),
      pattern(std::make_shared<const BridgePattern>(context.pattern)),
      pluginScripts(std::make_shared<const std::optional<std::vector<std::string>>>(
          std::move(context.pluginScripts))),
      resourceTable(make_resource_table()),
      invokeKey(std::move(parts.invokeKey)),
      channelInterceptor(std::move(parts.channelInterceptor)) {
    windowManager.defaultIcon = std::move(context.defaultWindowIcon);
    windowManager.windowEventListeners =
        std::make_shared<std::vector<WindowEventListener>>(std::move(parts.windowEventListeners));

    webviewManager.commandHandler = std::move(parts.commandHandler);
    webviewManager.pageLoadHook = std::move(parts.pageLoadHook);
    *unwrap(webviewManager.customSchemes.lock()) = std::move(parts.uriSchemeHandlers);
    webviewManager.webviewEventListeners =
        std::make_shared<std::vector<WebviewEventListener>>(std::move(parts.webviewEventListeners));
    webviewManager.invokeScript = std::move(parts.invokeScript);

    *unwrap(menuManager.menuEventListeners.lock()) = std::move(parts.menuEventListeners);
}

std::shared_ptr<ShellManager> make_shell_manager(ShellStateParts parts, Context context) {
    return std::make_shared<ShellManager>(std::move(parts), std::move(context));
}

std::shared_ptr<Window> find_window(ShellManager& manager, const WindowLabel& label) {
    auto table = manager.windowManager.windowTable.lock_or_stop(kPoisonedWindowManager);
    auto it = table->find(label.value);
    return it == table->end() ? nullptr : it->second;
}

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

const Url* hosted_app_url(const ShellManager& manager) {
    if (manager.appUrlOverride) return &*manager.appUrlOverride;
    const auto& location = manager.appConfig.build.distributionUrl;
    if (!location || location->kind != DistributionLocation::Kind::Address || !location->url)
        return nullptr;
    return &*location->url;
}

void set_ipc_handler(ShellManager& manager, std::shared_ptr<IpcHandler> handler) {
    *unwrap(manager.webviewManager.ipcHandler.lock()) = std::move(handler);
}

}  // namespace tc
