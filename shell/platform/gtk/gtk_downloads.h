// Files that hosted pages offer: the web view's downloads are decided, saved and shown here
// instead of by WebKit's defaults. Pages are untrusted: a frame downloads only right after a user
// action in it, and a download never replaces or removes a file the user has. Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace tc::gtk {

// Takes over the downloads of every web view of `context` (once per context).
void handle_downloads(WebKitWebContext* context);

// Watches `view`'s navigations and responses for downloads and shows their notices in `window`
// below the web view. Connect before any other "decide-policy" handler of the view: it must see
// every navigation action.
void watch_downloads(WebKitWebView* view, GtkWidget* window, const std::string& window_label);

// Removes the part files of downloads still running; the program is ending before they do.
void discard_running_downloads();

}  // namespace tc::gtk
