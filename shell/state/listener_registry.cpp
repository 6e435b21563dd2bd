/*
 * Keeps the page listeners in one locked list and answers which of them hear an emit, grouped by
 * web view; builds the page scripts that add, drop or fire listeners; and keeps a separate locked
 * queue of pending events that is drained whole.
 */
#include "shell/state/listener_registry.h"

#include <algorithm>

#include "runtime/stop.h"

namespace tc {

bool EventTarget::hears(const EventTarget& emitted) const {
    // Any on either side always matches; an AnyLabel emit reaches a listener of any kind with its
    // label; equal kinds match when the listener has no label or the labels agree; otherwise only
    // an AnyLabel listener hears, and only an emit carrying its label. So a Window listener for
    // "main" hears a Window emit for "main" but not one for "side".
    if (kind == Kind::Any || emitted.kind == Kind::Any) return true;
    if (emitted.kind == Kind::AnyLabel) return has_label() && label == emitted.label;
    if (kind == emitted.kind) return !has_label() || label == emitted.label;
    return kind == Kind::AnyLabel && emitted.has_label() && label == emitted.label;
}

// fetch_add returns the value before the increment, so callers on any thread each get a distinct
// id.
EventId ListenerRegistry::next_event_id() { return m_next_id->fetch_add(1); }

void ListenerRegistry::add_page_listener(PageListener listener) {
    unwrap(m_page_listeners.lock())->push_back(std::move(listener));
}

bool ListenerRegistry::remove_page_listener(const std::string& event, EventId id,
                                            const std::string& webview_label) {
    auto listeners = unwrap(m_page_listeners.lock());
    // All three must match, so the same id under another event or web view stays; answers whether
    // anything went.
    return std::erase_if(*listeners, [&](const PageListener& l) {
               return l.event == event && l.id == id && l.webview_label == webview_label;
           }) != 0;
}

void ListenerRegistry::remove_other_documents(const std::string& webview_label,
                                              std::uint64_t document) {
    auto listeners = unwrap(m_page_listeners.lock());
    std::erase_if(*listeners, [&](const PageListener& l) {
        return l.webview_label == webview_label && l.document != document;
    });
}

void ListenerRegistry::remove_webview(const std::string& webview_label) {
    auto listeners = unwrap(m_page_listeners.lock());
    std::erase_if(*listeners,
                  [&](const PageListener& l) { return l.webview_label == webview_label; });
}

bool ListenerRegistry::window_has_page_listener(const std::string& event,
                                                const std::string& window_label) {
    const EventTarget window{EventTarget::Kind::Window, window_label};
    auto listeners = unwrap(m_page_listeners.lock());
    return std::any_of(listeners->begin(), listeners->end(), [&](const PageListener& l) {
        // Only listeners added from that window count, and their own target must hear a Window
        // emit for it; the run loop lets a close request destroy the window only when this answers
        // false.
        return l.event == event && l.window_label == window_label && l.target.hears(window);
    });
}

std::map<std::string, std::vector<EventId>> ListenerRegistry::page_listeners_hearing(
    const std::string& event, const EventTarget& target) {
    std::map<std::string, std::vector<EventId>> by_webview;
    auto listeners = unwrap(m_page_listeners.lock());
    for (const auto& l : *listeners) {
        if (l.event == event && l.target.hears(target)) by_webview[l.webview_label].push_back(l.id);
    }
    return by_webview;
}

std::string ListenerRegistry::listen_script(const std::string& event, EventId id,
                                            std::uint32_t handler_id) {
    // The listener object is the invoke script's; a page without it gets no listener.
    const std::string object = json_script_literal(kListenersObjectName);
    // The script adds one entry under the event, keyed by the listener id and holding the handler
    // id, and creates the event's table when it is absent.
    return "(function () {\n"
           "  const listeners = window[" +
           object +
           "];\n"
           "  if (!listeners) return;\n"
           "  const event = " +
           json_script_literal(event) +
           ";\n"
           "  (listeners[event] || (listeners[event] = Object.create(null)))[" +
           std::to_string(id) + "] = { handlerId: " + std::to_string(handler_id) +
           " };\n"
           "})();";
}

std::string ListenerRegistry::unlisten_script(const std::string& event, EventId id) {
    const std::string object = json_script_literal(kListenersObjectName);
    // A missing listener object or event table leaves nothing to delete, and the script ends
    // quietly.
    return "(function () {\n"
           "  const byId = (window[" +
           object + "] || {})[" + json_script_literal(event) +
           "];\n"
           "  if (byId) delete byId[" +
           std::to_string(id) +
           "];\n"
           "})();";
}

std::string ListenerRegistry::emit_script(const std::string& event, const std::vector<EventId>& ids,
                                          const JsonValue& payload) {
    JsonValue id_list = JsonValue::array();
    for (EventId id : ids) id_list.push_back(id);
    const std::string function = json_script_literal(kListenersFunctionName);
    return "(function () { const emit = window[" + function + "]; if (emit) emit(" +
           json_script_literal(event) + ", " + json_script_literal(id_list) + ", " +
           json_script_literal(payload) + "); })();";
}

void ListenerRegistry::push_pending(PendingEvent event) {
    m_pending.lock_or_stop(kPoisonedPendingEventQueue)->push_back(std::move(event));
}

std::deque<PendingEvent> ListenerRegistry::take_pending() {
    // Swapping in an empty queue under the lock hands the caller every pending event in push order
    // at once.
    return std::exchange(*m_pending.lock_or_stop(kPoisonedPendingEventQueue), {});
}

std::shared_ptr<ListenerRegistry> new_listener_registry() {
    return std::make_shared<ListenerRegistry>();
}

}  // namespace tc
