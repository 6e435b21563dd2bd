#include "shell/state/app_handle.h"

namespace tc {

ShellAppHandle::ShellAppHandle(RuntimeContext runtime, std::shared_ptr<ShellManager> manager,
                               std::shared_ptr<MainThreadRecord> main_thread)
    : m_runtime(std::move(runtime)),
      m_manager(std::move(manager)),
      m_main_thread(std::move(main_thread)) {}

void ShellAppHandle::eval_script(const std::string& webview_label, std::string script) const {
    m_runtime.evaluate_script(webview_label, std::move(script));
}

void ShellAppHandle::emit_event(const std::optional<EventTarget>& target, const std::string& event,
                                const std::function<const JsonValue&()>& payload) const {
    auto hearing = m_manager->listenerRegistry->page_listeners_hearing(event, target);
    for (const auto& [webview_label, ids] : hearing) {
        eval_script(webview_label, ListenerRegistry::emit_script(event, ids, payload()));
    }
}

void pre_exit_cleanup(const ShellAppHandle& app) {
    ShellManager& manager = app.manager();
    // Resources are released after each table's lock: their clean-up is their modules' code.
    { auto released = unwrap(manager.resourceTable->lock())->take_all(); }

    std::vector<std::shared_ptr<Window>> windows;
    for (auto& [label, window] :
         *manager.windowManager.windowTable.lock_or_stop(kPoisonedWindowManager))
        windows.push_back(window);
    auto layer = app.runtime().windows.lock();
    for (auto& window : windows) {
        { auto released = unwrap(window->resources()->lock())->take_all(); }
        if (layer) layer->hide_window(window->label());
    }

    std::vector<std::shared_ptr<Webview>> webviews;
    for (auto& [label, webview] :
         *manager.webviewManager.webviewTable.lock_or_stop(kPoisonedWebviewManager))
        webviews.push_back(webview);
    for (auto& webview : webviews) {
        auto released = unwrap(webview->resources()->lock())->take_all();
    }
}

}  // namespace tc
