// The narrow handle a command body receives: what bodies need of the running shell (find a
// window or web view, the page listeners, the package and application identity, the menu
// slots, typed state, emit, the main thread) and nothing of the tables behind it. Made by the
// group's dispatcher for one call from the `ShellAppHandle`; cheap to copy into work that
// answers later. Main thread unless a member says otherwise.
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

struct ApplicationConfig;
struct PackageInfo;

class GroupHandle {
public:
    // Implicit: set-ups and hooks hand their `ShellAppHandle` to the helpers bodies share.
    GroupHandle(ShellAppHandle app) : m_app(std::move(app)) {}

    const RuntimeContext& runtime() const { return m_app.runtime(); }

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
    const ApplicationConfig& app_config() const;

    // Menus: runs `work` on the menu registry under its lock (keep it short: no callbacks).
    void with_menu_registry(const std::function<void(MenuRegistry&)>& work) const;
    // The app menu, and a swap that answers the one it replaces.
    std::shared_ptr<Menu> app_menu() const;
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
    ShellAppHandle m_app;
};

}  // namespace tc
