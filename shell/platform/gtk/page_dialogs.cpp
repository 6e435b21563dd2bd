// The pages' dialogs (alert, confirm, prompt, leaving a page) and print requests, instead of
// WebKit's own, which name no site and may block the session's end. A dialog names the site
// that asks; a frame gets one only right after a user action in it, and print only then too
// (the top document may print, but not again right after the user closed the print dialog).
// A page that opens dialogs in a loop is stopped. Every dialog closes when the session ends.
#include <algorithm>
#include <cstdio>
#include <list>
#include <memory>
#include <vector>

#include "runtime/refusal_log.h"
#include "runtime/stop.h"
#include "runtime/test_hooks.h"
#include "shell/loop/page_site.h"
#include "shell/platform/gtk/gtk_loop.h"
#include "shell/platform/gtk/gtk_page_activity.h"

namespace tc::gtk {

namespace {

using Clock = downloads::Clock;

constexpr const char* kDialogStateKey = "tc-page-dialog-state";
constexpr const char* kShownDialogKey = "tc-shown-dialog";
// A dialog asked for this soon after the page's previous one closed follows it "in a row".
constexpr auto kLoopGap = std::chrono::seconds(1);
// After this many in a row the page's dialogs stay closed until another document comes.
constexpr int kMaxInARow = 3;
// A page asking to print again this soon after a print dialog closed, with no new user action.
constexpr auto kPrintPause = std::chrono::seconds(5);

// What one web view's pages did with dialogs lately.
struct DialogState {
    std::optional<Clock::time_point> dialog_closed;
    int in_a_row = 0;
    bool stopped = false;
    std::optional<Clock::time_point> print_closed;
};

// Answers the page (unanswered: cancelled) and lets the engine go on.
void close_dialog(WebKitScriptDialog* dialog) {
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
}
// A page's dialog, answered when this goes.
using DialogHandle = HandlePtr<WebKitScriptDialog, close_dialog>;

// One dialog on screen for a page; its widget owns it (object data).
struct ShownDialog {
    DialogHandle dialog;
    WeakObject<WebKitWebView> view;
    GtkWidget* entry = nullptr;
    std::string window_label;
    std::string kind;
    std::string title;
    // The widget's handlers, which read this.
    std::vector<SignalConnection> signals;
};

// Once the session ends, no dialog opens.
bool g_ending = false;
bool g_print_open = false;

DialogState* state_of(WebKitWebView* view) {
    return view ? static_cast<DialogState*>(g_object_get_data(G_OBJECT(view), kDialogStateKey))
                : nullptr;
}

std::string window_label_of(WebKitWebView* view) {
    const WebviewBinding* binding = binding_of(view);
    return binding ? binding->window_label : std::string();
}

void trace(const std::string& window_label, const char* what, const std::string& kind,
           const std::string& title = {}) {
    if (!test_hooks::tracing(test_hooks::Trace::Dialogs)) return;
    std::string line = "dialog " + window_label + " " + what + ": " + kind;
    if (!title.empty()) line += " “" + title + "”";
    std::fprintf(stderr, "%s\n", line.c_str());
}

const char* kind_name(WebKitScriptDialogType type) {
    switch (type) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
        return "alert";
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        return "confirm";
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
        return "prompt";
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        return "leave";
    }
    return "dialog";
}

// The site as browsers show it: scheme, host and port.
std::string site_of(const std::string& origin) { return shown_site(origin); }

std::string top_origin_of(WebKitWebView* view) {
    const auto origin = downloads::web_origin(committed_top_uri(view));
    return origin ? origin->serialize() : "null";
}

GtkWindow* window_of(WebKitWebView* view) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    return gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr;
}

// Takes the user action in the asking document that allows its request made at `asked`.
bool take_action_of(WebKitWebView* view, const Asker& asker, Clock::time_point asked) {
    downloads::UserActions* actions = user_actions_of(view);
    return actions && actions
                          ->take(asked,
                                 [&](const downloads::UserAction& action) {
                                     return action.top == asker.top &&
                                            action.origin == asker.origin;
                                 })
                          .has_value();
}

void on_dialog_response(GtkDialog* widget, gint response, gpointer data) {
    call_without_unwinding([&] {
        auto* shown = static_cast<ShownDialog*>(data);
        const bool yes = response == GTK_RESPONSE_OK;
        switch (webkit_script_dialog_get_dialog_type(shown->dialog.get())) {
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            webkit_script_dialog_confirm_set_confirmed(shown->dialog.get(), yes);
            break;
        case WEBKIT_SCRIPT_DIALOG_PROMPT:
            if (yes) {
                webkit_script_dialog_prompt_set_text(shown->dialog.get(),
                                                     gtk_entry_get_text(GTK_ENTRY(shown->entry)));
            }
            break;
        default:
            break;
        }
        gtk_widget_destroy(GTK_WIDGET(widget));
    });
}

void on_dialog_destroyed(GtkWidget*, gpointer data) {
    call_without_unwinding([&] {
        auto* shown = static_cast<ShownDialog*>(data);
        if (GObjectPtr<WebKitWebView> view = shown->view.get()) {
            if (DialogState* state = state_of(view.get())) state->dialog_closed = Clock::now();
        }
        trace(shown->window_label, "closed", shown->kind, shown->title);
    });
}

void show_dialog(WebKitWebView* view, DialogHandle handle, const Asker& asker) {
    WebKitScriptDialog* dialog = handle.get();
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    const bool leave = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
    auto* shown = new ShownDialog{std::move(handle),
                                  WeakObject<WebKitWebView>(view),
                                  nullptr,
                                  window_label_of(view),
                                  kind_name(type),
                                  leave ? "Leave this page?" : site_of(asker.origin) + " says",
                                  {}};
    const char* message = webkit_script_dialog_get_message(dialog);
    GtkWidget* widget = gtk_message_dialog_new(
        window_of(view), GTK_DIALOG_DESTROY_WITH_PARENT,
        type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
        GTK_BUTTONS_NONE, "%s", leave ? "Changes you made may not be saved." : message);
    keep_as_data(widget, kShownDialogKey, std::unique_ptr<ShownDialog>(shown));
    gtk_window_set_title(GTK_WINDOW(widget), shown->title.c_str());
    gtk_window_set_modal(GTK_WINDOW(widget), TRUE);
    if (!asker.top && asker.origin != top_origin_of(view)) {
        gtk_message_dialog_format_secondary_text(
            GTK_MESSAGE_DIALOG(widget), "%s",
            ("A frame of " + site_of(asker.origin) + " in this page asks this.").c_str());
    }
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        shown->entry = gtk_entry_new();
        const char* initial = webkit_script_dialog_prompt_get_default_text(dialog);
        gtk_entry_set_text(GTK_ENTRY(shown->entry), initial ? initial : "");
        gtk_entry_set_activates_default(GTK_ENTRY(shown->entry), TRUE);
        gtk_box_pack_end(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(widget))),
                         shown->entry, FALSE, FALSE, 0);
    }
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT)
        gtk_dialog_add_button(GTK_DIALOG(widget), leave ? "Stay" : "Cancel", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(widget), leave ? "Leave" : "OK", GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);
    shown->signals.push_back(
        connect_signal(widget, "response", G_CALLBACK(on_dialog_response), shown));
    shown->signals.push_back(
        connect_signal(widget, "destroy", G_CALLBACK(on_dialog_destroyed), shown));
    gtk_widget_show_all(widget);
    trace(shown->window_label, "shown", shown->kind, shown->title);
}

void refuse_dialog(WebKitWebView* view, const std::string& kind, const std::string& why) {
    report_refusal("dialogs refused", "dialog refused: " + why);
    trace(window_label_of(view), "refused", kind);
}

// Whether this dialog makes the page one that opens dialogs in a loop.
bool in_a_loop(DialogState& state) {
    if (state.stopped) return true;
    const bool quick = state.dialog_closed && Clock::now() - *state.dialog_closed < kLoopGap;
    state.in_a_row = quick ? state.in_a_row + 1 : 0;
    if (state.in_a_row >= kMaxInARow) state.stopped = true;
    return state.stopped;
}

// A refused dialog is answered (as cancelled) once the engine's request handler returned: the
// engine takes an answer given while it still emits the request for none.
void answer_later(DialogHandle dialog) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, dialog.release(),
        [](gpointer data) {
            call_without_unwinding(
                [&] { DialogHandle(static_cast<WebKitScriptDialog*>(data)).reset(); });
        });
}

// Decides a page's dialog once its asker is known (none: nobody announced it).
void decide_dialog(WebKitWebView* view, DialogHandle dialog, const std::optional<Asker>& asker,
                   Clock::time_point asked) {
    const std::string kind = kind_name(webkit_script_dialog_get_dialog_type(dialog.get()));
    DialogState* state = state_of(view);
    if (g_ending || !state) {
        answer_later(std::move(dialog));
        return;
    }
    std::string refusal;
    if (!asker) {
        refusal = "a frame asked for " + kind + " without a user action";
    } else if (!asker->top && !take_action_of(view, *asker, asked)) {
        refusal = "a frame of " + site_of(asker->origin) + " asked for " + kind +
                  " without a user action";
    } else if (in_a_loop(*state)) {
        refusal = "the page at " + site_of(top_origin_of(view)) +
                  " opens dialogs in a loop; it gets no more until it is left";
    }
    if (!refusal.empty()) {
        refuse_dialog(view, kind, refusal);
        answer_later(std::move(dialog));
        return;
    }
    show_dialog(view, std::move(dialog), *asker);
}

// A dialog or print request whose announcement has not arrived yet: the engine may deliver a
// page's request before the message the page's script sent just ahead of it. It waits a
// moment; what stays unannounced is refused.
struct Pending {
    WeakObject<WebKitWebView> view;
    DialogHandle dialog;
    GObjectPtr<WebKitPrintOperation> print;
    std::string kind;
    std::string message;
    Clock::time_point asked;
    guint deadline = 0;
};

constexpr guint kAnnouncementWaitMs = 1000;

std::list<std::unique_ptr<Pending>>& pending_requests() {
    static std::list<std::unique_ptr<Pending>> pending;
    return pending;
}

void decide_print(WebKitWebView* view, WebKitPrintOperation* operation,
                  const std::optional<Asker>& asker, Clock::time_point asked, bool now);

void settle(std::unique_ptr<Pending> pending, const std::optional<Asker>& asker) {
    if (pending->deadline) g_source_remove(pending->deadline);
    pending->deadline = 0;
    GObjectPtr<WebKitWebView> view = pending->view.get();
    if (!view) return;  // the request goes unanswered with its page
    if (pending->dialog) {
        decide_dialog(view.get(), std::move(pending->dialog), asker, pending->asked);
    } else if (pending->print) {
        decide_print(view.get(), pending->print.get(), asker, pending->asked, false);
    }
}

void wait_for_announcement(WebKitWebView* view, DialogHandle dialog,
                           GObjectPtr<WebKitPrintOperation> print, std::string kind,
                           std::string message) {
    auto pending = std::make_unique<Pending>(
        Pending{WeakObject<WebKitWebView>(view), std::move(dialog), std::move(print),
                std::move(kind), std::move(message), Clock::now(), 0});
    Pending* raw = pending.get();
    raw->deadline = g_timeout_add(
        kAnnouncementWaitMs,
        [](gpointer data) -> gboolean {
            call_without_unwinding([&] {
                auto& list = pending_requests();
                auto it = std::find_if(list.begin(), list.end(),
                                       [&](const auto& entry) { return entry.get() == data; });
                if (it == list.end()) return;
                std::unique_ptr<Pending> pending = std::move(*it);
                list.erase(it);
                pending->deadline = 0;
                settle(std::move(pending), std::nullopt);
            });
            return G_SOURCE_REMOVE;
        },
        raw);
    pending_requests().push_back(std::move(pending));
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
    return call_without_unwinding([&]() -> gboolean {
        // Handled here in every case: a dialog not kept is closed, as cancelled, on return.
        if (g_ending || !state_of(view)) return TRUE;
        DialogHandle handle(webkit_script_dialog_ref(dialog));
        const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
        if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
            // Asked by the engine when the top document goes, not by a page's call.
            decide_dialog(view, std::move(handle), Asker{top_origin_of(view), true}, Clock::now());
            return TRUE;
        }
        const std::string kind = kind_name(type);
        const char* raw_message = webkit_script_dialog_get_message(dialog);
        const std::string message = raw_message ? raw_message : "";
        if (auto asker = take_asker(view, kind, message)) {
            decide_dialog(view, std::move(handle), asker, Clock::now());
        } else {
            wait_for_announcement(view, std::move(handle), nullptr, kind, message);
        }
        return TRUE;
    });
}

void on_dialog_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    call_without_unwinding([&] {
        // A new document starts with a clean slate.
        if (DialogState* state = state_of(view); state && event == WEBKIT_LOAD_COMMITTED)
            *state = DialogState{};
    });
}

// The print dialog runs its own loop until it closes; one at a time.
void run_print_dialog(WebKitWebView* view, WebKitPrintOperation* operation) {
    GtkWindow* window = window_of(view);
    if (!window || g_ending || g_print_open) return;
    const std::string label = window_label_of(view);
    g_print_open = true;
    trace(label, "shown", "print", "Print");
    webkit_print_operation_run_dialog(operation, window);
    g_print_open = false;
    if (DialogState* state = state_of(view)) state->print_closed = Clock::now();
    trace(label, "closed", "print", "Print");
}

void refuse_print(WebKitWebView* view, const std::string& why) {
    report_refusal("print refused", "print refused: " + why);
    trace(window_label_of(view), "refused", "print");
}

// Runs the dialog of `operation` once the current callback is over, never inside it.
void print_later(WebKitWebView* view, WebKitPrintOperation* operation) {
    struct Job {
        GObjectPtr<WebKitWebView> view;
        GObjectPtr<WebKitPrintOperation> operation;
    };
    auto* job = new Job{add_ref(view), add_ref(operation)};
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            call_without_unwinding([&] {
                auto* job = static_cast<Job*>(data);
                if (!job->operation)
                    job->operation.reset(webkit_print_operation_new(job->view.get()));
                run_print_dialog(job->view.get(), job->operation.get());
            });
            return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<Job*>(data); });
}

// `now`: inside the engine's print request, where the page waits for the dialog.
void decide_print(WebKitWebView* view, WebKitPrintOperation* operation,
                  const std::optional<Asker>& asker, Clock::time_point asked, bool now) {
    DialogState* state = state_of(view);
    if (g_ending || !state) return;
    if (!asker) {
        refuse_print(view, "a frame asked without a user action");
        return;
    }
    const bool acted = take_action_of(view, *asker, asked);
    if (!asker->top && !acted) {
        refuse_print(view, "a frame of " + site_of(asker->origin) + " asked without a user action");
        return;
    }
    if (g_print_open) {
        refuse_print(view, site_of(asker->origin) + " asked while a print dialog is open");
        return;
    }
    if (!acted && state->print_closed && Clock::now() - *state->print_closed < kPrintPause) {
        refuse_print(
            view, site_of(asker->origin) + " asked again right after the print dialog was closed");
        return;
    }
    if (now) {
        // In the engine's place, as it would.
        run_print_dialog(view, operation);
    } else {
        print_later(view, operation);
    }
}

gboolean on_print(WebKitWebView* view, WebKitPrintOperation* operation, gpointer) {
    return call_without_unwinding([&]() -> gboolean {
        if (g_ending || !state_of(view)) return TRUE;
        if (auto asker = take_asker(view, "print", "")) {
            decide_print(view, operation, asker, Clock::now(), true);
        } else {
            wait_for_announcement(view, nullptr, add_ref(operation), "print", "");
        }
        return TRUE;
    });
}

// A close request from the window manager for a window under a dialog's grab: GTK would drop
// it. The dialogs close and the window hears its close request, so closing the window works
// whatever dialog is open.
void on_gdk_event(GdkEvent* event, gpointer) {
    bool handled = false;
    call_without_unwinding([&] {
        if (event->type != GDK_DELETE) return;
        GtkWidget* target = gtk_get_event_widget(event);
        GtkWidget* grab = gtk_grab_get_current();
        if (!target || !grab || GTK_IS_DIALOG(target) || gtk_widget_get_toplevel(grab) == target)
            return;
        GObjectPtr<GtkWidget> held = add_ref(target);
        close_page_dialogs();
        g_ending = false;  // the window's page may still veto its closing
        gtk_widget_event(target, event);
        handled = true;
    });
    if (!handled) gtk_main_do_event(event);
}

}  // namespace

void handle_page_dialogs(WebKitWebView* view) {
    static bool routed = false;
    if (!routed) {
        gdk_event_handler_set(on_gdk_event, nullptr, nullptr);
        routed = true;
    }
    keep_as_data(view, kDialogStateKey, std::make_unique<DialogState>());
    connect_for_life(view, "script-dialog", G_CALLBACK(on_script_dialog));
    connect_for_life(view, "print", G_CALLBACK(on_print));
    connect_for_life(view, "load-changed", G_CALLBACK(on_dialog_load_changed));
}

void print_for_user(WebKitWebView* view) {
    if (g_ending || g_print_open) return;
    print_later(view, nullptr);
}

void announcements_arrived(WebKitWebView* view) {
    auto& list = pending_requests();
    for (auto it = list.begin(); it != list.end();) {
        GObjectPtr<WebKitWebView> waiting = (*it)->view.get();
        std::optional<Asker> asker;
        if (waiting.get() == view) asker = take_asker(view, (*it)->kind, (*it)->message);
        if (!asker) {
            ++it;
            continue;
        }
        std::unique_ptr<Pending> pending = std::move(*it);
        it = list.erase(it);
        settle(std::move(pending), asker);
    }
}

void close_page_dialogs() {
    g_ending = true;
    // Unanswered requests are answered as cancelled.
    std::list<std::unique_ptr<Pending>> pending;
    pending.swap(pending_requests());
    for (auto& entry : pending) {
        if (entry->deadline) g_source_remove(entry->deadline);
        entry->deadline = 0;
    }
    pending.clear();
    // Held while the answers run: one may destroy another window.
    std::vector<GObjectPtr<GtkWidget>> toplevels;
    GListPtr list(gtk_window_list_toplevels());
    for (GList* item = list.get(); item; item = item->next)
        toplevels.push_back(add_ref(GTK_WIDGET(item->data)));
    list.reset();
    for (const auto& window : toplevels) {
        // Each answers as cancelled: a dialog's own loop ends, a page's dialog closes.
        if (GTK_IS_DIALOG(window.get()) && gtk_widget_get_visible(window.get()))
            gtk_dialog_response(GTK_DIALOG(window.get()), GTK_RESPONSE_CANCEL);
    }
}

}  // namespace tc::gtk
