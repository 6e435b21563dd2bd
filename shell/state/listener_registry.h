// The registry of event listeners: listeners that pages register (through the event group)
// and the page-side names that the event scripts share. Used by the event command group, by
// every event the shell sends to pages, and by the close veto. Event names and payloads can
// come from pages: scripts are built with JSON-encoded values only, never pasted text.
//
// Page side: the listener object `window[kListenersObjectName]` maps an event name to
// {eventId: {handlerId}}; `window[kListenersFunctionName](event, ids, payload)` runs the
// listed listeners through the page API's callbacks. The invoke script defines both before
// any page script runs, so a page cannot put its own in their place.
//
// A page listener belongs to the document that registered it: it goes when its web view
// commits a new document, and only its own web view may remove it.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/sync.h"
#include "support/json_value.h"

namespace tc {

using EventId = std::uint32_t;

inline constexpr const char* kListenersFunctionName = "__internal_unstable_listeners_function_id__";
inline constexpr const char* kListenersObjectName = "__internal_unstable_listeners_object_id__";
inline constexpr const char* kPoisonedPendingEventQueue = "poisoned pending event queue";

// Which windows or web views an event is meant for. App and Any carry no label.
struct EventTarget {
    enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
    Kind kind = Kind::Any;
    std::string label;

    bool has_label() const { return kind != Kind::Any && kind != Kind::App; }
    // Whether a listener registered for this target hears an event sent to `emitted`: a
    // listener for Any hears every event, an event for Any reaches every listener; an event
    // for AnyLabel reaches every listener of that label; otherwise the targets must be equal,
    // or the listener's an AnyLabel of the event's label.
    bool hears(const EventTarget& emitted) const;
};

// A listener that a page registered.
struct PageListener {
    std::string event;
    EventId id = 0;
    EventTarget target;
    std::string window_label;
    std::string webview_label;
    // The page-side callback id that runs the listener.
    std::uint32_t handler_id = 0;
    // The document that registered it (CommittedDocument::id).
    std::uint64_t document = 0;
};

struct PendingEvent {
    std::string event;
    EventTarget target;
    JsonValue payload;
};

class ListenerRegistry {
public:
    EventId next_event_id();

    void add_page_listener(PageListener listener);
    // Removes the listener only when web view `webview_label` registered it; false otherwise.
    bool remove_page_listener(const std::string& event, EventId id,
                              const std::string& webview_label);
    // Drops every listener of a web view that is gone.
    void remove_webview(const std::string& webview_label);
    // Drops the listeners of a web view's earlier documents once `document` is committed.
    void remove_other_documents(const std::string& webview_label, std::uint64_t document);

    // Whether a page of window `window_label` listens for `event` aimed at that window.
    bool window_has_page_listener(const std::string& event, const std::string& window_label);
    // The listeners of `event` that hear it when it is sent to `target` (every listener for
    // Any), by the web view whose page runs them.
    std::map<std::string, std::vector<EventId>> page_listeners_hearing(const std::string& event,
                                                                       const EventTarget& target);

    // Page scripts. Names and payloads go in as JSON literals.
    static std::string listen_script(const std::string& event, EventId id,
                                     std::uint32_t handler_id);
    static std::string unlisten_script(const std::string& event, EventId id);
    static std::string emit_script(const std::string& event, const std::vector<EventId>& ids,
                                   const JsonValue& payload);

    // Events held back while listeners run; a poisoned queue stops with its own message.
    void push_pending(PendingEvent event);
    std::deque<PendingEvent> take_pending();

private:
    std::shared_ptr<std::atomic<EventId>> m_next_id = std::make_shared<std::atomic<EventId>>(0);
    // Carried: nothing queues here; events go to the pages' listeners at once.
    Mutex<std::deque<PendingEvent>> m_pending;
    Mutex<std::vector<PageListener>> m_page_listeners;
};

std::shared_ptr<ListenerRegistry> new_listener_registry();

}  // namespace tc
