#include "shell/state/group_handle.h"

#include "shell/state/shell_manager.h"

namespace tc {

std::shared_ptr<Window> GroupHandle::find_window(const WindowLabel& label) const {
    return tc::find_window(m_app.manager(), label);
}

std::shared_ptr<Webview> GroupHandle::find_webview(const WebviewLabel& label) const {
    return tc::find_webview(m_app.manager(), label);
}

std::vector<std::string> GroupHandle::window_labels() const {
    return m_app.manager().window_labels();
}

std::vector<std::shared_ptr<Webview>> GroupHandle::webviews() const {
    return m_app.manager().webviews();
}

ListenerRegistry& GroupHandle::listeners() const { return m_app.manager().listeners(); }

const PackageInfo& GroupHandle::package_info() const { return m_app.manager().package_info(); }

const ApplicationConfig& GroupHandle::app_config() const { return m_app.manager().app_config(); }

void GroupHandle::with_menu_registry(const std::function<void(MenuRegistry&)>& work) const {
    m_app.manager().with_menu_registry(work);
}

std::shared_ptr<Menu> GroupHandle::app_menu() const { return m_app.manager().app_menu(); }

std::shared_ptr<Menu> GroupHandle::exchange_app_menu(std::shared_ptr<Menu> menu) const {
    // The replaced menu is released by the caller, after the lock.
    return m_app.manager().exchange_app_menu(std::move(menu));
}

}  // namespace tc
