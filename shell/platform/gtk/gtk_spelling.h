// Spelling in the pages' editable fields, on by default as in the original platform's web view
// runtime: WebKitGTK's checker (enchant, with the system's hunspell dictionaries) in the user's
// languages, its suggestions at the top of a text field's context menu. Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace tc::gtk {

// Turns spell checking on for `view`'s web context in the locale's languages, once the loop is
// idle, unless it is on already. Called when a page's text field first takes the focus: the
// dictionaries take a while to load and several MiB to hold, which a window whose pages never
// take text need not pay.
void check_spelling(WebKitWebView* view);

// Sets `context`'s checker to the languages of `language_names` (as g_get_language_names
// gives them, most wanted first) that have a dictionary, one per language; English when none
// has. Answers the languages set.
std::vector<std::string> set_spelling_languages(WebKitWebContext* context,
                                                const char* const* language_names);

// The test variant's trace of the web view's own context menus, under the menus' trace.
void trace_context_menus(WebKitWebView* view);

}  // namespace tc::gtk
