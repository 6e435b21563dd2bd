/*
 * Out-of-line members of the shell handle, forwarding to the runtime context or the shell manager,
 * and the clean-up run before the process ends.
 */
#include "shell/state/app_handle.h"

#include "shell/state/shell_manager.h"

namespace tc {

ShellAppHandle::ShellAppHandle(RuntimeContext runtime, std::shared_ptr<ShellManager> manager,
                               std::shared_ptr<MainThreadRecord> main_thread)
    : m_runtime(std::move(runtime)),
      m_manager(std::move(manager)),
      m_main_thread(std::move(main_thread)) {}

StateStore& ShellAppHandle::store() const { return m_manager->state_store(); }

void ShellAppHandle::eval_script(const std::string& webview_label, std::string script) const {
    m_runtime.evaluate_script(webview_label, std::move(script));
}

void ShellAppHandle::emit_event(const EventTarget& target, const std::string& event,
                                const std::function<const JsonValue&()>& payload) const {
    // Matching listeners come grouped by web view, so each web view gets one script with all its
    // listener ids; payload() is called once per such web view, and never when nobody hears.
    auto hearing = m_manager->listeners().page_listeners_hearing(event, target);
    for (const auto& [webview_label, ids] : hearing) {
        eval_script(webview_label, ListenerRegistry::emit_script(event, ids, payload()));
    }
}

void pre_exit_cleanup(const ShellAppHandle& app) {
    ShellManager& manager = app.manager();
    release_all(manager.resources());

    std::vector<std::shared_ptr<Window>> windows = manager.windows();
    // A gone window layer still lets every resource table be released; only the hiding is skipped.
    auto layer = app.runtime().windows.lock();
    for (auto& window : windows) {
        release_all(window->resources());
        if (layer) layer->hide_window(window->label());
    }

    for (auto& webview : manager.webviews()) release_all(webview->resources());
}

}  // namespace tc
