// The strip above a web view that names the site its top document comes from while that is not
// the hosted app's origin, with a button back to the hosted app. Every navigation stays allowed
// and the window has no address bar, so without it another site could pass for the app. The
// shell's own widget, outside the page; fed from the top frame's committed document. Main thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace tc::gtk {

struct OriginStripSettings {
    std::string window_label;
    // The hosted app's address: its origin needs no strip, and the button loads it.
    std::string home;
    // The app's name, as the button names it.
    std::string app_name;
};

class WindowLayout;

// Adds the strip of the window of `layout`, hidden, in its place above the web view.
void add_origin_strip(WindowLayout& layout, OriginStripSettings settings);

// Shows the strip of `view` for the document `uri` just committed in its top frame when that is
// another site's, and hides it when it is the app's.
void update_origin_strip(WebKitWebView* view, const std::string& uri);

}  // namespace tc::gtk
