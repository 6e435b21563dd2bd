// Who in a web view acts and who asks: the user's presses and keys in each frame, and which
// document asks for a dialog or for printing. WebKit's signals for dialogs, printing and
// navigations name no frame, so the shell's own script world, which pages cannot reach, reports
// trusted user actions per frame with the frame's own origin, and a script run in every frame
// before the page's own scripts says which document calls alert, confirm, prompt and print.
// What cannot be attributed is treated as a frame's without a user action. Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "shell/downloads/download_policy.h"

namespace tc::gtk {

// The document that asked: its origin ("null" when opaque) and whether it is the top one.
struct Asker {
    std::string origin;
    bool top = false;
};

// The scripts that report actions and askers, for every frame of the pages of `content`.
void add_page_activity_scripts(WebKitUserContentManager* content);

// Keeps what `view`'s frames report (with its content manager's scripts above), and handles
// its pages' dialogs and print requests (page_dialogs.cpp).
void watch_page_activity(WebKitWebView* view);

// The user actions seen in `view`'s frames; null for a view that is not watched.
downloads::UserActions* user_actions_of(WebKitWebView* view);

// The address of the document committed in `view`'s top frame; "" before the first.
std::string committed_top_uri(WebKitWebView* view);

// The shell itself is about to load `uri` in `view` (its start page): the navigation is the
// user's, not a page's.
void note_shell_load(WebKitWebView* view, const std::string& uri);
// Whether the navigation to `uri` is such a load; answered once.
bool take_shell_load(WebKitWebView* view, const std::string& uri);

// The document that announced it is asking for `kind` ("alert", "confirm", "prompt", "print")
// with `message`, within the last moments; taken once. Nothing when no document announced it:
// the request came from a frame that the shell's scripts do not reach.
std::optional<Asker> take_asker(WebKitWebView* view, const std::string& kind,
                                const std::string& message);

// page_dialogs.cpp: connects `view`'s dialog and print signals.
void handle_page_dialogs(WebKitWebView* view);
// A document of `view` announced a request: those waiting for it are decided.
void announcements_arrived(WebKitWebView* view);
// The user's Ctrl+P: the print dialog for the top document, unless one is open.
void print_for_user(WebKitWebView* view);
// The session ends: every dialog of the program closes now (as cancelled), and no new one opens.
void close_page_dialogs();

}  // namespace tc::gtk
