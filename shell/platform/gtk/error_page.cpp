// The error page's life in a web view: a main-frame load fails, the view shows the shell's page
// from the error scheme, retries the failed address by itself (growing waits, and at once when
// the network comes back), and the page goes when any other document commits. A retry replaces
// the error page's history entry, so Back from the recovered page never lands on it.
#include <cstdio>
#include <string_view>
#include <utility>

#include "runtime/stop.h"
#include "runtime/test_hooks.h"
#include "shell/platform/gtk/gtk_bridge_transport.h"
#include "shell/platform/gtk/gtk_error_page.h"
#include "shell/platform/gtk/gtk_loop.h"
#include "support/json_value.h"
#include "support/url.h"

namespace tc::gtk {

namespace {

constexpr const char* kStateKey = "tc-error-page";
// The world the shell's retry runs in; nothing else runs there.
constexpr const char* kRetryWorld = "tallowcrest-error-page";

// One web view's error page, kept as the view's data.
struct ErrorPageState {
    enum class Phase {
        None,     // no error page: the view's own rules apply
        Loading,  // the shell asked for the page; the old document may still run
        Shown,    // the page is the view's document
    };
    enum class Cause { Timer, Network, User };

    WebKitWebView* view = nullptr;
    Phase phase = Phase::None;
    std::optional<LoadFailure> failure;
    // The next navigation to the page, or to the failed address, is the shell's own.
    bool page_load_expected = false;
    bool retry_expected = false;
    // A retry is under way, for this cause; how many in a row were cancelled.
    bool retrying = false;
    Cause retry_cause = Cause::Timer;
    unsigned cancelled_retries = 0;
    // The page committed and has not finished loading yet (a failed retry finishes too).
    bool page_committed = false;
    unsigned attempts = 0;
    GSourcePtr timer;
    GSourcePtr recheck;
    SignalConnection network;
};

ErrorPageState* state_of(WebKitWebView* view) {
    return view ? static_cast<ErrorPageState*>(g_object_get_data(G_OBJECT(view), kStateKey))
                : nullptr;
}

bool on_error_scheme(std::string_view address) {
    const std::string_view scheme = kErrorPageScheme;
    return address.size() > scheme.size() && address.substr(0, scheme.size()) == scheme &&
           address[scheme.size()] == ':';
}

std::string window_label_of(WebKitWebView* view) {
    WebviewBinding* binding = binding_of(view);
    return binding ? binding->window_label : std::string();
}

bool is_cancellation(const GError* error) {
    return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
           g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

// Not every failed load is a failure to show: a load that a download or a policy decision took
// over is the page's own doing, and so are addresses no server serves.
std::optional<LoadFailure::Kind> failure_kind(const GError* error) {
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL) ||
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST) ||
        g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD) ||
        error->domain == WEBKIT_POLICY_ERROR) {
        return std::nullopt;
    }
    if (g_error_matches(error, G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE))
        return LoadFailure::Kind::NotSecure;
    return LoadFailure::Kind::Unreachable;
}

std::string certificate_reason(const std::string& address, GTlsCertificateFlags flags) {
    static const struct {
        GTlsCertificateFlags flag;
        const char* text;
    } kProblems[] = {
        {G_TLS_CERTIFICATE_UNKNOWN_CA, "it is issued by an unknown authority"},
        {G_TLS_CERTIFICATE_BAD_IDENTITY, "it is for another server"},
        {G_TLS_CERTIFICATE_NOT_ACTIVATED, "it is not valid yet"},
        {G_TLS_CERTIFICATE_EXPIRED, "it has expired"},
        {G_TLS_CERTIFICATE_REVOKED, "it has been revoked"},
        {G_TLS_CERTIFICATE_INSECURE, "its algorithm is insecure"},
    };
    std::string problems;
    for (const auto& problem : kProblems) {
        if (!(flags & problem.flag)) continue;
        if (!problems.empty()) problems += ", ";
        problems += problem.text;
    }
    if (problems.empty()) problems = "it could not be verified";
    auto url = parse_url(address);
    const std::string host = url.ok() ? url.value().hostname() : address;
    return "The certificate of " + host + " is not trusted: " + problems + ".";
}

void trace(WebKitWebView* view, const std::string& text) {
    if (!test_hooks::tracing(test_hooks::Trace::ErrorPage)) return;
    std::fprintf(stderr, "error page %s: %s\n", window_label_of(view).c_str(), text.c_str());
}

// The page as the user sees it, whether the bridge's page script is in it, and where Try again
// lies in the window, once it has loaded.
void trace_page(WebKitWebView* view) {
    if (!test_hooks::tracing(test_hooks::Trace::ErrorPage)) return;
    static constexpr const char* kProbe = R"((() => {
  const r = document.querySelector('.button').getBoundingClientRect();
  return JSON.stringify({text: document.body.innerText,
    bridge: typeof window.__SHELL_INTERNALS__ !== 'undefined',
    x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2)});
})())";
    webkit_web_view_evaluate_javascript(
        view, kProbe, -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            call_without_unwinding([&] {
                auto* view = WEBKIT_WEB_VIEW(source);
                GError* raw_error = nullptr;
                GObjectPtr<JSCValue> value(
                    webkit_web_view_evaluate_javascript_finish(view, result, &raw_error));
                GErrorPtr error(raw_error);
                if (!value) return;
                GCharPtr text(jsc_value_to_string(value.get()));
                const JsonValue page = JsonValue::parse(text.get(), nullptr, false);
                if (!page.is_object()) return;
                std::string shown;
                bool line_break = false;
                for (char c : page.value("text", std::string())) {
                    if (c == '\n') {
                        line_break = !shown.empty();
                        continue;
                    }
                    if (line_break) shown += " | ";
                    line_break = false;
                    shown += c;
                }
                trace(view, "shows " + shown);
                int x = 0, y = 0;
                gtk_widget_translate_coordinates(GTK_WIDGET(view),
                                                 gtk_widget_get_toplevel(GTK_WIDGET(view)),
                                                 page.value("x", 0), page.value("y", 0), &x, &y);
                trace(view, std::string("bridge ") +
                                (page.value("bridge", true) ? "present" : "absent") +
                                ", Try again at " + std::to_string(x) + "," + std::to_string(y));
            });
        },
        nullptr);
}

void schedule_retry(ErrorPageState& state);

// Goes to the failed address in place of the error page: the page's history entry is replaced,
// and the address is the shell's, whatever the document holds.
void retry(ErrorPageState& state, ErrorPageState::Cause cause) {
    if (state.phase != ErrorPageState::Phase::Shown || !state.failure) return;
    state.timer.reset();
    if (cause == ErrorPageState::Cause::Network) state.attempts = 0;
    static constexpr const char* kCauses[] = {"timer", "network", "user"};
    trace(state.view,
          "trying " + state.failure->address + " again (" + kCauses[static_cast<int>(cause)] + ")");
    state.retry_expected = true;
    state.retrying = true;
    state.retry_cause = cause;
    const std::string script =
        "location.replace(" + json_script_literal(JsonValue(state.failure->address)) + ");";
    webkit_web_view_evaluate_javascript(state.view, script.c_str(), -1, kRetryWorld, nullptr,
                                        nullptr, nullptr, nullptr);
}

void schedule_retry(ErrorPageState& state) {
    state.timer.reset();
    if (!state.failure || state.failure->kind != LoadFailure::Kind::Unreachable) return;
    const auto delay = retry_delay(state.attempts++);
    state.timer.reset(g_timeout_source_new_seconds(static_cast<guint>(delay.count())));
    g_source_set_callback(
        state.timer.get(),
        [](gpointer data) -> gboolean {
            call_without_unwinding(
                [&] { retry(*static_cast<ErrorPageState*>(data), ErrorPageState::Cause::Timer); });
            return G_SOURCE_REMOVE;
        },
        &state, nullptr);
    g_source_attach(state.timer.get(), nullptr);
}

void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
    call_without_unwinding([&] {
        auto& state = *static_cast<ErrorPageState*>(data);
        // A retry still under way goes on; a new one would only cut it short.
        if (available && !webkit_web_view_is_loading(state.view))
            retry(state, ErrorPageState::Cause::Network);
    });
}

void show(ErrorPageState& state, LoadFailure failure) {
    trace(state.view,
          std::string(failure.kind == LoadFailure::Kind::NotSecure ? "not secure" : "unreachable") +
              ": " + failure.address + ": " + failure.reason);
    const bool same = state.failure && state.failure->address == failure.address &&
                      state.failure->kind == failure.kind &&
                      state.failure->reason == failure.reason;
    state.failure = std::move(failure);
    state.retry_expected = false;
    state.retrying = false;
    state.cancelled_retries = 0;
    state.timer.reset();
    if (state.phase == ErrorPageState::Phase::Shown && same) {
        schedule_retry(state);
        return;
    }
    state.page_load_expected = true;
    if (state.phase == ErrorPageState::Phase::Shown) {
        // No new history entry: the page is shown again with what it now has to say.
        webkit_web_view_reload(state.view);
    } else {
        state.phase = ErrorPageState::Phase::Loading;
        state.attempts = 0;
        webkit_web_view_load_uri(state.view, kErrorPageAddress);
    }
}

void forget(ErrorPageState& state) {
    state.phase = ErrorPageState::Phase::None;
    state.failure.reset();
    state.page_load_expected = false;
    state.retry_expected = false;
    state.retrying = false;
    state.cancelled_retries = 0;
    state.page_committed = false;
    state.attempts = 0;
    state.timer.reset();
    state.recheck.reset();
    state.network.disconnect();
}

// WebKit sometimes cancels a load on its own while it moves the page to another web process
// (seen with retries that meet a certificate error). A retry cancelled that way, which no
// other navigation replaced, is made again; a few times in a row, then left to the timer.
void retry_cancelled(ErrorPageState& state) {
    state.retrying = false;
    state.recheck.reset(g_idle_source_new());
    g_source_set_callback(
        state.recheck.get(),
        [](gpointer data) -> gboolean {
            call_without_unwinding([&] {
                auto& state = *static_cast<ErrorPageState*>(data);
                if (state.retrying || webkit_web_view_is_loading(state.view)) return;
                if (state.cancelled_retries++ < 3) {
                    retry(state, state.retry_cause);
                } else {
                    schedule_retry(state);
                }
            });
            return G_SOURCE_REMOVE;
        },
        &state, nullptr);
    g_source_attach(state.recheck.get(), nullptr);
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, const char* address, GError* error,
                        gpointer) {
    return call_without_unwinding([&]() -> gboolean {
        ErrorPageState* state = state_of(view);
        if (!state) return FALSE;
        const std::string failed = address ? address : "";
        // Cancelled loads are no failures: nothing to show, not even WebKit's own text.
        if (is_cancellation(error)) {
            if (state->phase == ErrorPageState::Phase::Shown && state->retrying && state->failure &&
                failed == state->failure->address) {
                retry_cancelled(*state);
            }
            return TRUE;
        }
        const auto kind = failure_kind(error);
        if (!kind) return FALSE;
        // The page's own load is never answered with itself.
        if (on_error_scheme(failed)) return TRUE;
        show(*state, LoadFailure{failed, *kind, error->message});
        return TRUE;
    });
}

gboolean on_load_failed_with_tls_errors(WebKitWebView* view, const char* address, GTlsCertificate*,
                                        GTlsCertificateFlags errors, gpointer) {
    return call_without_unwinding([&]() -> gboolean {
        ErrorPageState* state = state_of(view);
        if (!state) return FALSE;
        // There is no way past it: WebKit's default would only show its own text.
        const std::string failed = address ? address : "";
        show(*state,
             LoadFailure{failed, LoadFailure::Kind::NotSecure, certificate_reason(failed, errors)});
        return TRUE;
    });
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    call_without_unwinding([&] {
        ErrorPageState* state = state_of(view);
        if (!state || (event != WEBKIT_LOAD_COMMITTED && event != WEBKIT_LOAD_FINISHED)) return;
        const char* uri = webkit_web_view_get_uri(view);
        const bool error_page = uri && on_error_scheme(uri);
        if (event == WEBKIT_LOAD_FINISHED) {
            if (error_page && std::exchange(state->page_committed, false)) trace_page(view);
            return;
        }
        if (!error_page || !state->failure) {
            forget(*state);
            return;
        }
        state->phase = ErrorPageState::Phase::Shown;
        state->page_committed = true;
        GNetworkMonitor* monitor = g_network_monitor_get_default();
        state->network =
            connect_signal(monitor, "network-changed", G_CALLBACK(on_network_changed), state);
        schedule_retry(*state);
    });
}

// The page for the view that asks, from what the view keeps; nothing for any other request.
void on_error_page_request(WebKitURISchemeRequest* request, gpointer) {
    call_without_unwinding([&] {
        ErrorPageState* state = state_of(webkit_uri_scheme_request_get_web_view(request));
        const char* path = webkit_uri_scheme_request_get_path(request);
        if (!state || !state->failure || !path || std::string_view(path) != "/") {
            finish_scheme_request(request, plain_text_response(404, "not found"));
            return;
        }
        const std::string html = error_page_html(*state->failure);
        finish_scheme_request(request,
                              IpcResponse{200,
                                          "text/html",
                                          {{"Cache-Control", "no-store"}},
                                          std::vector<std::uint8_t>(html.begin(), html.end())});
    });
}

}  // namespace

void serve_error_pages(WebKitWebContext* context) {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // No access: its documents have an opaque origin, with no storage or cookies of any site.
    // Display-isolated: no document of another scheme may load it, as a frame or otherwise.
    // The scheme's name is a literal, so its view ends with a null character.
    const char* scheme = kErrorPageScheme.data();
    webkit_security_manager_register_uri_scheme_as_no_access(security, scheme);
    webkit_security_manager_register_uri_scheme_as_display_isolated(security, scheme);
    webkit_web_context_register_uri_scheme(context, scheme, on_error_page_request, nullptr,
                                           nullptr);
}

void watch_load_failures(WebKitWebView* view) {
    keep_as_data(view, kStateKey, std::make_unique<ErrorPageState>())->view = view;
    connect_for_life(view, "load-failed", G_CALLBACK(on_load_failed));
    connect_for_life(view, "load-failed-with-tls-errors",
                     G_CALLBACK(on_load_failed_with_tls_errors));
    connect_for_life(view, "load-changed", G_CALLBACK(on_load_changed));
}

bool decide_error_page_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                              WebKitPolicyDecisionType type) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return false;
    ErrorPageState* state = state_of(view);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string target = uri ? uri : "";
    const bool shown = state && state->phase == ErrorPageState::Phase::Shown;
    if (on_error_scheme(target)) {
        if (state && state->page_load_expected) {
            state->page_load_expected = false;
            webkit_policy_decision_use(decision);
            return true;
        }
        webkit_policy_decision_ignore(decision);
        // A reload of the error page (F5) asks for the failed address again.
        if (shown) retry(*state, ErrorPageState::Cause::User);
        return true;
    }
    if (!shown) return false;
    if (state->failure && target == state->failure->address) {
        const auto how = webkit_navigation_action_get_navigation_type(action);
        if (how == WEBKIT_NAVIGATION_TYPE_OTHER && state->retry_expected) {
            // The shell's own retry: the view's usual rules decide it.
            state->retry_expected = false;
            return false;
        }
        webkit_policy_decision_ignore(decision);
        // Try again: carried out by the shell, in place of the page's history entry.
        if (how == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) retry(*state, ErrorPageState::Cause::User);
        return true;
    }
    webkit_policy_decision_ignore(decision);
    return true;
}

}  // namespace tc::gtk
