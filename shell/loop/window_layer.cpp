/*
 * Carries work from any thread to the main thread: each request becomes a LoopMessage sent through
 * the proxy's queue and drained there. Window tasks hold the layer weakly, so queued work does
 * nothing once the layer is gone. Menu events go to whatever handler the process-wide slot holds,
 * and forward_menu_event turns them into queued loop events.
 */
#include "shell/loop/window_layer.h"

#include "runtime/sync.h"
#include "runtime/thread.h"

namespace tc {

bool LoopQueue::send(LoopMessage message) {
    {
        std::lock_guard hold(m_mutex);
        if (m_closed) return false;
        m_messages.push_back(std::move(message));
    }
    // The waker runs after the lock is released, so a waker that sends or pops does not deadlock
    // on the non-recursive mutex.
    if (m_waker) m_waker();
    return true;
}

std::optional<LoopMessage> LoopQueue::pop() {
    std::lock_guard hold(m_mutex);
    if (m_messages.empty()) return std::nullopt;
    LoopMessage message = std::move(m_messages.front());
    m_messages.pop_front();
    return message;
}

bool LoopQueue::has_messages() const {
    std::lock_guard hold(m_mutex);
    return !m_messages.empty();
}

std::size_t LoopQueue::size() const {
    std::lock_guard hold(m_mutex);
    return m_messages.size();
}

void LoopQueue::close() {
    // Declared before the guard, so it is destroyed after the mutex is unlocked, and queued
    // closures run their destructors unlocked.
    std::deque<LoopMessage> dropped;
    std::lock_guard hold(m_mutex);
    m_closed = true;
    // Released outside the loop's care: closures may hold references to the shell.
    dropped.swap(m_messages);
}

bool RuntimeContext::on_main_thread() const {
    return current_thread_runtime_id() == main_thread_runtime_id;
}

void RuntimeContext::run_on_main_thread(LoopTask task) const {
    if (on_main_thread()) {
        task();
        return;
    }
    // Off the main thread the send result is ignored, so a task sent after close is dropped
    // silently.
    proxy.send(LoopMessage(std::move(task)));
}

void RuntimeContext::evaluate_script(const std::string& webview_label, std::string script) const {
    // The script is moved into the task, and the layer is locked only when the task runs.
    run_on_main_thread([windows = windows, webview_label, script = std::move(script)] {
        if (auto layer = windows.lock()) layer->evaluate_script(webview_label, script);
    });
}

void RuntimeContext::evaluate_script_then(const std::string& webview_label,
                                          const std::string& script,
                                          std::function<void()> done) const {
    // This is not queued, which is why callers must be on the main thread.
    if (auto layer = windows.lock()) {
        layer->evaluate_script_then(webview_label, script, std::move(done));
    } else {
        done();
    }
}

bool RuntimeContext::request_exit(std::optional<std::int32_t> code) const {
    return proxy.send(LoopMessage(LoopEvent(ExitRequest{code})));
}

bool RuntimeContext::close_window(const std::string& label) const {
    return proxy.send(LoopMessage(LoopTask([windows = windows, label] {
        if (auto layer = windows.lock()) layer->close_window(label);
    })));
}

bool RuntimeContext::destroy_window(const std::string& label) const {
    return proxy.send(LoopMessage(LoopTask([windows = windows, label] {
        if (auto layer = windows.lock()) layer->destroy_window(label);
    })));
}

namespace {

Mutex<std::shared_ptr<MenuEventHandler>>& menu_handler_slot() {
    static Mutex<std::shared_ptr<MenuEventHandler>> slot;
    return slot;
}

}  // namespace

std::shared_ptr<MenuEventHandler> set_menu_event_handler(
    std::shared_ptr<MenuEventHandler> handler) {
    auto slot = unwrap(menu_handler_slot().lock());
    return std::exchange(*slot, std::move(handler));
}

void raise_menu_event(const MenuEvent& event) {
    // The copied shared_ptr keeps the handler alive even if it replaces itself in the slot
    // mid-call.
    std::shared_ptr<MenuEventHandler> handler = *unwrap(menu_handler_slot().lock());
    // Runs outside the slot's lock, so a handler may swap the slot.
    if (handler && *handler) (*handler)(event);
}

std::shared_ptr<MenuEventHandler> forward_menu_event(EventLoopProxy proxy) {
    return std::make_shared<MenuEventHandler>([proxy = std::move(proxy)](const MenuEvent& event) {
        // The send result is discarded, so events after the queue closes vanish.
        proxy.send(LoopMessage(LoopEvent(event)));
    });
}

}  // namespace tc
