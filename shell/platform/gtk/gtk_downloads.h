// Files that hosted pages offer: the web view's downloads are decided, saved and shown here
// instead of by WebKit's defaults. Pages are untrusted: a frame downloads only right after a user
// action in it, a download never replaces or removes a file the user has, and a file that runs
// code is never opened from the notice. Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tc::gtk {

// Takes over the downloads of every web view of `context` (once per context). The first call
// also starts the sweep of the part files that killed runs left in the Download folder.
void handle_downloads(WebKitWebContext* context);

// Keeps what `view` lately did that may start a download. Its downloads' notices go below it in
// its window: the file's name and site, Cancel while it runs (closing the notice cancels too),
// then Open (never for files that run code) and Show in folder.
void watch_downloads(WebKitWebView* view);

// Called first by `view`'s "decide-policy" handler, for every decision: notes each navigation
// action and turns responses into downloads. True once it has decided (the handler then stops
// there); false leaves the decision to the handler.
bool decide_download_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                            WebKitPolicyDecisionType type);

// Removes the part files of downloads still running; the program is ending before they do.
void discard_running_downloads();

}  // namespace tc::gtk
