#include "shell/state/group_handle.h"

namespace tc {

std::shared_ptr<Window> GroupHandle::find_window(const WindowLabel& label) const {
    return tc::find_window(m_app.manager(), label);
}

std::shared_ptr<Webview> GroupHandle::find_webview(const WebviewLabel& label) const {
    return tc::find_webview(m_app.manager(), label);
}

std::vector<std::string> GroupHandle::window_labels() const {
    std::vector<std::string> labels;
    auto table = m_app.manager().windowManager.windowTable.lock_or_stop(kPoisonedWindowManager);
    for (const auto& entry : *table) labels.push_back(entry.first);
    return labels;
}

std::vector<std::shared_ptr<Webview>> GroupHandle::webviews() const {
    std::vector<std::shared_ptr<Webview>> webviews;
    auto table = m_app.manager().webviewManager.webviewTable.lock_or_stop(kPoisonedWebviewManager);
    for (const auto& entry : *table) webviews.push_back(entry.second);
    return webviews;
}

ListenerRegistry& GroupHandle::listeners() const { return *m_app.manager().listenerRegistry; }

const PackageInfo& GroupHandle::package_info() const { return m_app.manager().packageInfo; }

const ApplicationConfig& GroupHandle::app_config() const { return m_app.manager().appConfig; }

void GroupHandle::with_menu_registry(const std::function<void(MenuRegistry&)>& work) const {
    work(*m_app.manager().menuManager.menuRegistry->lock_or_stop(kPoisonedMenuMutex));
}

std::shared_ptr<Menu> GroupHandle::app_menu() const {
    return *m_app.manager().menuManager.appMenuSlot.lock_or_stop(kPoisonedMenuMutex);
}

std::shared_ptr<Menu> GroupHandle::exchange_app_menu(std::shared_ptr<Menu> menu) const {
    // The replaced menu is released by the caller, after the lock.
    return std::exchange(*m_app.manager().menuManager.appMenuSlot.lock_or_stop(kPoisonedMenuMutex),
                         std::move(menu));
}

}  // namespace tc
