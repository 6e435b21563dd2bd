// Spell checking of the web context and the trace of the web view's context menus. The checker
// keeps only the languages it found a dictionary for, so the choice asks it rather than
// guessing where dictionaries live.
#include <algorithm>
#include <cstdio>
#include <string_view>

#include "runtime/stop.h"
#include "runtime/test_hooks.h"
#include "shell/platform/gtk/glib_ptr.h"
#include "shell/platform/gtk/gtk_loop.h"
#include "shell/platform/gtk/gtk_spelling.h"
#include "support/ascii.h"

namespace tc::gtk {

namespace {

constexpr const char* kSpellingKey = "tc-spell-checking";

// Tried in this order when none of the user's languages has a dictionary.
constexpr const char* kEnglish[] = {"en_US", "en_GB", "en_CA", "en_AU"};

std::string_view language_of(std::string_view tag) {
    return tag.substr(0, tag.find_first_of("_-"));
}

// "de_DE.UTF-8@euro" -> "de_DE"; the locale's own "C" and "POSIX" name no language.
std::string locale_tag(std::string_view name) {
    name = name.substr(0, name.find_first_of(".@"));
    if (name == "C" || name == "POSIX") return {};
    return std::string(name);
}

void add_once(std::vector<std::string>& list, std::string tag) {
    if (!tag.empty() && std::find(list.begin(), list.end(), tag) == list.end())
        list.push_back(std::move(tag));
}

// The locale's languages as dictionary names. A name without a country ("de", as LANGUAGE
// often has it) finds no dictionary by itself, so its usual forms follow it: with the
// country of the locale, and with its own ("de_DE").
std::vector<std::string> candidates(const char* const* language_names) {
    std::vector<std::string> tags;
    std::string country;
    for (const char* const* name = language_names; name && *name; ++name) {
        std::string tag = locale_tag(*name);
        const auto separator = tag.find('_');
        if (country.empty() && separator != std::string::npos) country = tag.substr(separator + 1);
        add_once(tags, std::move(tag));
    }
    std::vector<std::string> expanded;
    for (const auto& tag : tags) {
        add_once(expanded, tag);
        if (tag.find('_') != std::string::npos) continue;
        if (!country.empty()) add_once(expanded, tag + "_" + country);
        add_once(expanded, tag + "_" + ascii_uppercase(tag));
    }
    return expanded;
}

// Sets `tags` on the checker and answers the first dictionary it loaded for each language.
std::vector<std::string> load(WebKitWebContext* context, const std::vector<std::string>& tags) {
    std::vector<const char*> list;
    for (const auto& tag : tags) list.push_back(tag.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(context, list.data());
    std::vector<std::string> loaded;
    const gchar* const* names = webkit_web_context_get_spell_checking_languages(context);
    for (const gchar* const* name = names; name && *name; ++name) {
        const std::string_view language = language_of(*name);
        const bool have = std::any_of(loaded.begin(), loaded.end(), [&](const std::string& kept) {
            return language_of(kept) == language;
        });
        if (!have) loaded.emplace_back(*name);
    }
    return loaded;
}

std::string item_text(WebKitContextMenuItem* item) {
    if (webkit_context_menu_item_is_separator(item)) return "-";
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkAction* action = webkit_context_menu_item_get_action(item);
    const char* label = action ? gtk_action_get_label(action) : nullptr;
    G_GNUC_END_IGNORE_DEPRECATIONS
    std::string text;
    for (const char* c = label ? label : ""; *c; ++c) {
        if (*c != '_') text += *c;
    }
    if (webkit_context_menu_item_get_stock_action(item) ==
        WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS) {
        return "guess:" + text;
    }
    return text;
}

gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult*, gpointer) {
    call_without_unwinding([&] {
        std::string items;
        for (GList* it = webkit_context_menu_get_items(menu); it; it = it->next) {
            if (!items.empty()) items += ", ";
            items += item_text(WEBKIT_CONTEXT_MENU_ITEM(it->data));
        }
        WebviewBinding* binding = binding_of(view);
        std::fprintf(stderr, "web view context menu %s: %s\n",
                     binding ? binding->window_label.c_str() : "", items.c_str());
    });
    return FALSE;
}

}  // namespace

std::vector<std::string> set_spelling_languages(WebKitWebContext* context,
                                                const char* const* language_names) {
    std::vector<std::string> chosen = load(context, candidates(language_names));
    if (chosen.empty()) {
        chosen = load(context, std::vector<std::string>(std::begin(kEnglish), std::end(kEnglish)));
    }
    return load(context, chosen);
}

void check_spelling(WebKitWebView* view) {
    WebKitWebContext* context = webkit_web_view_get_context(view);
    if (!context || g_object_get_data(G_OBJECT(context), kSpellingKey)) return;
    g_object_set_data(G_OBJECT(context), kSpellingKey, GINT_TO_POINTER(1));
    WebviewBinding* binding = binding_of(view);
    struct Start {
        GObjectPtr<WebKitWebContext> context;
        std::string window_label;
    };
    g_idle_add_full(
        G_PRIORITY_LOW,
        [](gpointer data) -> gboolean {
            call_without_unwinding([&] {
                const auto* start = static_cast<const Start*>(data);
                const std::vector<std::string> languages =
                    set_spelling_languages(start->context.get(), g_get_language_names());
                webkit_web_context_set_spell_checking_enabled(start->context.get(), TRUE);
                if (test_hooks::tracing(test_hooks::Trace::Menus)) {
                    std::string names;
                    for (const auto& language : languages) names += " " + language;
                    std::fprintf(stderr, "spell checking on %s:%s\n", start->window_label.c_str(),
                                 names.c_str());
                }
            });
            return G_SOURCE_REMOVE;
        },
        new Start{add_ref(context), binding ? binding->window_label : ""},
        [](gpointer data) { delete static_cast<Start*>(data); });
}

void trace_context_menus(WebKitWebView* view) {
    if (!test_hooks::tracing(test_hooks::Trace::Menus)) return;
    connect_for_life(view, "context-menu", G_CALLBACK(on_context_menu));
}

}  // namespace tc::gtk
