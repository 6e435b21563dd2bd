/*
 * Records per web view what the user did in its frames and which frame announced a dialog, for the
 * rest of the shell to query. A page-world script wraps alert, confirm, prompt and print so that
 * each dispatches an announcement just before the real call. A shell-world script turns trusted
 * input, the first text focus and those announcements into messages. on_activity_message routes
 * the messages into the PageActivity kept on the view: presses and releases go to UserActions,
 * editing starts spell checking, and announcements go into a short queue. take_asker later matches
 * a dialog against the newest fresh announcement, and each committed top document clears the queue
 * and records its URI.
 */
#include <deque>

#include "runtime/stop.h"
#include "shell/loop/ipc.h"
#include "shell/platform/gtk/glib_ptr.h"
#include "shell/platform/gtk/gtk_loop.h"
#include "shell/platform/gtk/gtk_page_activity.h"
#include "shell/platform/gtk/gtk_spelling.h"

namespace tc::gtk {

namespace {

constexpr const char* kActivityKey = "tc-page-activity";
// Only the shell's world registers this handler: page scripts find nothing to post to.
constexpr const char* kActivityHandlerName = "activity";
// Announcements at least this old no longer match a dialog.
constexpr auto kAskFresh = std::chrono::seconds(2);
// Only the newest eight announcements are kept; note_announcement drops the oldest.
constexpr std::size_t kKeptAskers = 8;
// Only the four latest shell loads are remembered; a fifth pushes out the oldest.
constexpr std::size_t kKeptShellLoads = 4;
// Longer messages are announced by their start.
constexpr std::size_t kAnnouncedLength = 4096;

struct Announcement {
    Asker asker;
    std::string kind;
    std::string message;
    // When set, the message holds only the text's start, and take_asker matches it as a prefix.
    bool truncated = false;
    downloads::Clock::time_point at;
};

struct PageActivity {
    downloads::UserActions actions;
    std::deque<Announcement> announcements;
    std::deque<std::string> shell_loads;
    std::string top_uri;
};

// In the shell's own world of every frame. Trusted events only: pages cannot make them, and
// `self.origin` and `window === top` read here are the frame's own, whatever page scripts
// change in their world. An action starts with a press or a key and goes on with its release.
constexpr const char* kActivityScript = R"((function () {
  const handler = webkit.messageHandlers.activity;
  const origin = self.origin;
  const top = window === window.top;
  const post = (kind, detail) => handler.postMessage([kind, origin, top, detail]);
  const on = (type, kind, keep) => addEventListener(type, (e) => {
    if (e.isTrusted && keep(e)) post(kind, '');
  }, true);
  on('pointerdown', 'press', () => true);
  on('keydown', 'press', (e) => !e.repeat);
  on('pointerup', 'release', () => true);
  on('keyup', 'release', () => true);
  on('click', 'release', () => true);
  // The first field that takes text in this document: spell checking is wanted from now on.
  let editing = false;
  addEventListener('focusin', (e) => {
    const t = e.target;
    if (editing || !e.isTrusted || !t) return;
    if (t.isContentEditable || t.localName === 'textarea' ||
        (t.localName === 'input' && (t.type === 'text' || t.type === 'search'))) {
      editing = true;
      post('editing', '');
    }
  }, true);
  addEventListener('__tallowcrest_asks__', (e) => {
    if (typeof e.detail === 'string') post('asks', e.detail);
  }, true);
})();)";

// In the page's world of every frame, before the page's own scripts: the document says it is
// about to ask. A frame cannot reach another origin's window, so it can only speak for itself;
// a page that goes around this gets its dialogs treated as an unknown frame's.
constexpr const char* kAskScript = R"((function () {
  const w = window;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const Custom = CustomEvent;
  const limit = 4096;
  const announce = (kind, text) => {
    let start = text.length > limit ? text.slice(0, limit) : text;
    const last = start.charCodeAt(start.length - 1);
    if (text.length > limit && last >= 0xd800 && last <= 0xdbff) start = start.slice(0, -1);
    const detail = kind + (text.length > limit ? '+' : '') + '\n' + start;
    dispatch.call(w, new Custom('__tallowcrest_asks__', { detail }));
  };
  const text = (value) => (value === undefined ? '' : String(value));
  for (const kind of ['alert', 'confirm', 'prompt']) {
    const original = w[kind];
    if (typeof original !== 'function') continue;
    w[kind] = { [kind](message, ...rest) {
      const shown = text(message);
      announce(kind, shown);
      return original.call(w, shown, ...rest);
    } }[kind];
  }
  const print = w.print;
  if (typeof print === 'function') {
    w.print = { print() { announce('print', ''); return print.call(w); } }.print;
  }
})();)";

PageActivity* activity_of(WebKitWebView* view) {
    return view ? static_cast<PageActivity*>(g_object_get_data(G_OBJECT(view), kActivityKey))
                : nullptr;
}

// Yields nullopt for a missing index, a value that is not a string, or a failed conversion.
std::optional<std::string> string_at(JSCValue* array, guint index) {
    GObjectPtr<JSCValue> value(jsc_value_object_get_property_at_index(array, index));
    if (!value || !jsc_value_is_string(value.get())) return std::nullopt;
    GCharPtr text(jsc_value_to_string(value.get()));
    return text ? std::optional<std::string>(text.get()) : std::nullopt;
}

void note_announcement(PageActivity& activity, Asker asker, const std::string& detail,
                       downloads::Clock::time_point now) {
    // The detail is "kind", an optional "+" for a cut message, a newline, then the message;
    // "confirm+\nabc" gives kind confirm, truncated, message "abc". A detail with no newline is
    // dropped.
    const auto newline = detail.find('\n');
    if (newline == std::string::npos) return;
    Announcement announcement{std::move(asker), detail.substr(0, newline),
                              detail.substr(newline + 1), false, now};
    if (!announcement.kind.empty() && announcement.kind.back() == '+') {
        announcement.kind.pop_back();
        announcement.truncated = true;
    }
    // The page script sends at most 4096 UTF-16 units, and these fit within 12288 UTF-8 bytes; a
    // message over 16384 bytes cannot have come cut by that script, so it is dropped.
    if (announcement.message.size() > kAnnouncedLength * 4) return;
    activity.announcements.push_back(std::move(announcement));
    if (activity.announcements.size() > kKeptAskers) activity.announcements.pop_front();
}

// [kind, origin, top, detail] from the shell world's script above; anything else is not its.
void on_activity_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
    call_without_unwinding([&] {
        PageActivity* activity = activity_of(static_cast<WebKitWebView*>(view));
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (!activity || !jsc_value_is_array(value)) return;
        // Read directly because `top` is a boolean, which string_at would reject.
        GObjectPtr<JSCValue> top(jsc_value_object_get_property_at_index(value, 2));
        const auto kind = string_at(value, 0);
        const auto origin = string_at(value, 1);
        const auto detail = string_at(value, 3);
        // A message with any field missing or of the wrong type is ignored.
        if (!kind || !origin || !detail || !top || !jsc_value_is_boolean(top.get())) return;
        const bool in_top = jsc_value_to_boolean(top.get());
        const auto now = downloads::Clock::now();
        if (*kind == "press") {
            activity->actions.started(*origin, in_top, now);
        } else if (*kind == "release") {
            activity->actions.continued(*origin, in_top, now);
        } else if (*kind == "editing") {
            check_spelling(static_cast<WebKitWebView*>(view));
        } else if (*kind == "asks") {
            note_announcement(*activity, Asker{*origin, in_top}, *detail, now);
            // Called after the queue is updated, so whatever it triggers sees the new entry.
            // Unknown kinds fall through and are ignored.
            announcements_arrived(static_cast<WebKitWebView*>(view));
        }
    });
}

void on_activity_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    call_without_unwinding([&] {
        PageActivity* activity = activity_of(view);
        if (!activity || event != WEBKIT_LOAD_COMMITTED) return;
        const char* uri = webkit_web_view_get_uri(view);
        // A commit without a URI records an empty string.
        activity->top_uri = uri ? uri : "";
        // What the old document announced is not the new one's.
        activity->announcements.clear();
    });
}

}  // namespace

void add_page_activity_scripts(WebKitUserContentManager* content) {
    add_user_script(content, kActivityScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                    kShellScriptWorld);
    // A null world is the page's own, which is where the wrappers must replace the page's alert,
    // confirm, prompt and print.
    add_user_script(content, kAskScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, nullptr);
    webkit_user_content_manager_register_script_message_handler_in_world(
        content, kActivityHandlerName, kShellScriptWorld);
}

void watch_page_activity(WebKitWebView* view) {
    // Until this runs for a view, every query here returns null, false or empty for it, and its
    // messages are ignored.
    keep_as_data(view, kActivityKey, std::make_unique<PageActivity>());
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    const std::string signal = std::string("script-message-received::") + kActivityHandlerName;
    // The content manager may outlive the view.
    connect_while_alive(content, signal.c_str(), G_CALLBACK(on_activity_message), view);
    connect_for_life(view, "load-changed", G_CALLBACK(on_activity_load_changed));
    handle_page_dialogs(view);
}

downloads::UserActions* user_actions_of(WebKitWebView* view) {
    PageActivity* activity = activity_of(view);
    return activity ? &activity->actions : nullptr;
}

std::string committed_top_uri(WebKitWebView* view) {
    PageActivity* activity = activity_of(view);
    return activity ? activity->top_uri : std::string();
}

void note_shell_load(WebKitWebView* view, const std::string& uri) {
    PageActivity* activity = activity_of(view);
    if (!activity) return;
    activity->shell_loads.push_back(uri);
    if (activity->shell_loads.size() > kKeptShellLoads) activity->shell_loads.pop_front();
}

// Consumes one matching entry, so a URI noted twice is taken twice. An unknown view or URI gives
// false.
bool take_shell_load(WebKitWebView* view, const std::string& uri) {
    PageActivity* activity = activity_of(view);
    if (!activity) return false;
    auto& loads = activity->shell_loads;
    auto it = std::find(loads.begin(), loads.end(), uri);
    if (it == loads.end()) return false;
    loads.erase(it);
    return true;
}

std::optional<Asker> take_asker(WebKitWebView* view, const std::string& kind,
                                const std::string& message) {
    PageActivity* activity = activity_of(view);
    if (!activity) return std::nullopt;
    const auto now = downloads::Clock::now();
    auto& announced = activity->announcements;
    // The newest first: a document's announcement comes right before its own request, and
    // nothing runs in between.
    for (auto it = announced.rbegin(); it != announced.rend(); ++it) {
        // Entries are in arrival order, so going backwards meets older ones. The first stale entry
        // ends the search, because all before it are older still.
        if (now - it->at >= kAskFresh) break;
        const bool same =
            it->truncated ? message.rfind(it->message, 0) == 0 : message == it->message;
        if (it->kind != kind || !same) continue;
        Asker asker = std::move(it->asker);
        // std::next(it).base() is the forward iterator of the same element, so each announcement
        // answers only one dialog.
        announced.erase(std::next(it).base());
        return asker;
    }
    return std::nullopt;
}

}  // namespace tc::gtk
