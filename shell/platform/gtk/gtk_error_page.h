// The shell's own page for a main-frame load that failed (the server cannot be reached, or its
// certificate is not trusted), with Try again, and the retries that come by themselves. The page
// is the shell's content on a scheme of its own: no page script of the bridge runs in it, it
// reaches no other origin's state, and it navigates only to the address that failed.
// Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <optional>
#include <string>

#include "shell/loop/page_site.h"

namespace tc::gtk {

// The error page's address, on kErrorPageScheme (shell/loop/page_site.h); what it shows is kept by
// the web view, not in the address.
inline constexpr const char* kErrorPageAddress = "tallowcrest-error://page/";

// Registers the error page's scheme on `context` (once per context).
void serve_error_pages(WebKitWebContext* context);

// Shows the error page when `view`'s main frame fails to load, and retries from there.
void watch_load_failures(WebKitWebView* view);

// Called by `view`'s "decide-policy" handler after the downloads' turn. While the error page is
// the view's document it decides every navigation: Try again and reloads become the shell's
// retry of the failed address, nothing else goes. It also keeps every other document off the
// error page's scheme. True once it has decided.
bool decide_error_page_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                              WebKitPolicyDecisionType type);

// What the page shows (error_page_html.cpp, no toolkit).
struct LoadFailure {
    enum class Kind {
        Unreachable,  // no connection, or it broke: retried by itself
        NotSecure,    // the certificate is not trusted: only tried again when asked
    };
    std::string address;
    Kind kind = Kind::Unreachable;
    // The technical reason, shown small below the sentence.
    std::string reason;
};
std::string error_page_html(const LoadFailure& failure);

// The wait before automatic retry number `attempt` (from 0): a few seconds, doubling, at most a
// minute.
std::chrono::seconds retry_delay(unsigned attempt);

}  // namespace tc::gtk
