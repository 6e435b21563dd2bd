// The narrow handle that command bodies, group set-ups and run-event hooks receive: what they
// need of the running shell (find a window or web view, the page listeners, the package
// identity and the application identifier, the window queries, the filing of menus, typed
// state, emit, the main thread) and nothing of the tables behind it. Made from the `ShellAppHandle`
// by the shell's assembly and the bridge, for one call, set-up or event; cheap to copy into work
// that answers later, but never kept in the shell's own tables (it holds the shell). Main thread
// unless a member says otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "shell/state/app_handle.h"
#include "shell/state/menu_registry.h"
#include "shell/state/shell_records.h"

namespace tc {

struct PackageInfo;
struct PageChannel;

class GroupHandle {
public:
    explicit GroupHandle(ShellAppHandle app) : m_app(std::move(app)) {}

    // Look-ups copy under the table's lock and return after it is released. Any thread.
    std::shared_ptr<Window> find_window(const WindowLabel& label) const;
    std::shared_ptr<Webview> find_webview(const WebviewLabel& label) const;
    bool has_window(const WindowLabel& label) const { return find_window(label) != nullptr; }
    // Every window label, in table order.
    std::vector<std::string> window_labels() const;
    // Every web view, in table order.
    std::vector<std::shared_ptr<Webview>> webviews() const;

    ListenerRegistry& listeners() const;
    const PackageInfo& package_info() const;
    // The application identifier of the configuration. Any thread.
    const std::string& identifier() const;

    // The window layer's queries; null once the layer is gone.
    std::shared_ptr<WindowQueries> window_queries() const;
    // Maximises window `label`, or restores it; false once the window layer is gone.
    bool toggle_maximize(const std::string& label) const;
    // Finds the native menus at each call (null once the window layer is gone). It holds the
    // layer weakly and nothing of the shell, so the menu records may keep it.
    std::function<NativeMenus*()> native_menus() const;
    // Files `menu` in the shell's menu registry, whose menus are offered key presses before
    // their window sees them; answers what left the registry, which the caller releases.
    std::vector<std::shared_ptr<Menu>> file_menu(std::shared_ptr<Menu> menu) const;
    // Makes `menu` the shell's app menu; answers the one it replaces, which the caller
    // releases.
    std::shared_ptr<Menu> exchange_app_menu(std::shared_ptr<Menu> menu) const;

    template <class T>
    bool manage_state(T value) const {
        return m_app.manage_state(std::move(value));
    }
    template <class T>
    std::shared_ptr<T> state(std::source_location where = std::source_location::current()) const {
        return m_app.state<T>(where);
    }
    template <class T>
    std::shared_ptr<T> try_state() const {
        return m_app.try_state<T>();
    }

    // Any thread. On the main thread it runs at once, elsewhere through the loop's queue.
    void run_on_main_thread(LoopTask task) const { m_app.run_on_main_thread(std::move(task)); }
    void eval_script(const std::string& webview_label, std::string script) const {
        m_app.eval_script(webview_label, std::move(script));
    }
    void emit_event(const EventTarget& target, const std::string& event,
                    const std::function<const JsonValue&()>& payload) const {
        m_app.emit_event(target, event, payload);
    }
    // The clean-up before the process ends (`pre_exit_cleanup`), for a body that ends it.
    void pre_exit_cleanup() const { tc::pre_exit_cleanup(m_app); }

private:
    // A page channel keeps the loop's side (queue, script runs) past the call, and nothing
    // of the shell.
    friend struct PageChannel;
    const RuntimeContext& runtime() const { return m_app.runtime(); }

    ShellAppHandle m_app;
};

}  // namespace tc
