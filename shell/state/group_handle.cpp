/*
 * Member bodies of the group handle: table look-ups, labels and menu filing go to the shell
 * manager, while window-layer calls lock the runtime's weak reference to the layer and cope with
 * finding it gone.
 */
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

const std::string& GroupHandle::identifier() const {
    return m_app.manager().app_config().identifier;
}

std::shared_ptr<WindowQueries> GroupHandle::window_queries() const {
    return m_app.runtime().windows.lock();
}

bool GroupHandle::toggle_maximize(const std::string& label) const {
    auto layer = m_app.runtime().windows.lock();
    // The locked pointer keeps the layer alive only for the length of this toggle.
    if (!layer) return false;
    layer->toggle_maximize(label);
    return true;
}

std::function<NativeMenus*()> GroupHandle::native_menus() const {
    // Captures a copy of the weak reference, not the handle, and locks it anew on every call, so
    // the function may outlive the layer.
    return [windows = m_app.runtime().windows]() -> NativeMenus* {
        auto layer = windows.lock();
        return layer ? layer->menus() : nullptr;
    };
}

std::vector<std::shared_ptr<Menu>> GroupHandle::file_menu(std::shared_ptr<Menu> menu) const {
    return m_app.manager().file_menu(std::move(menu));
}

std::shared_ptr<Menu> GroupHandle::exchange_app_menu(std::shared_ptr<Menu> menu) const {
    return m_app.manager().exchange_app_menu(std::move(menu));
}

}  // namespace tc
