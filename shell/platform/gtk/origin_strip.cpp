/*
 * Keeps a warning strip in each window above its web view. While the committed top document is not
 * the hosted app's, the strip names that site and offers a button that loads the app's home.
 * add_origin_strip builds the info bar and attaches a Strip record to it as object data, then
 * hands the bar to the layout hidden. update_origin_strip reaches the bar through the view's
 * layout and shows or hides it according to is_app_document. on_back climbs from the button to the
 * info bar to find the same record and reload home. Under the test hook, every change of state is
 * traced.
 */
#include "shell/platform/gtk/origin_strip.h"

#include <cstdio>

#include "runtime/stop.h"
#include "runtime/test_hooks.h"
#include "shell/loop/page_site.h"
#include "shell/platform/gtk/glib_ptr.h"
#include "shell/platform/gtk/widget_trace.h"
#include "shell/platform/gtk/window_layout.h"

namespace tc::gtk {

namespace {

// The object-data key under which each info bar carries its Strip.
constexpr const char* kStripKey = "tc-origin-strip";

struct Strip {
    GtkWidget* bar = nullptr;
    // The label holding the shown site; update_origin_strip fills it.
    GtkWidget* site = nullptr;
    OriginStripSettings settings;
};

Strip* strip_of(GtkWidget* widget) {
    return static_cast<Strip*>(g_object_get_data(G_OBJECT(widget), kStripKey));
}

void trace(const Strip& strip, bool shown) {
    if (!test_hooks::tracing(test_hooks::Trace::OriginStrip)) return;
    if (shown) {
        std::fprintf(stderr, "origin strip %s: Another site: %s [Back to %s]\n",
                     strip.settings.window_label.c_str(), gtk_label_get_text(GTK_LABEL(strip.site)),
                     strip.settings.app_name.c_str());
    } else {
        std::fprintf(stderr, "origin strip %s gone\n", strip.settings.window_label.c_str());
    }
}

void on_back(GtkButton* button, gpointer) {
    call_without_unwinding([&] {
        GtkWidget* bar = gtk_widget_get_ancestor(GTK_WIDGET(button), GTK_TYPE_INFO_BAR);
        Strip* strip = bar ? strip_of(bar) : nullptr;
        WindowLayout* layout = WindowLayout::of(GTK_WIDGET(button));
        // A button that is not inside a strip-carrying info bar, or not inside a layout, loads
        // nothing.
        if (!strip || !layout) return;
        webkit_web_view_load_uri(layout->web_view(), strip->settings.home.c_str());
    });
}

}  // namespace

void add_origin_strip(WindowLayout& layout, OriginStripSettings settings) {
    GtkWidget* strip_bar = gtk_info_bar_new();
    Strip* strip = keep_as_data(strip_bar, kStripKey, std::make_unique<Strip>());
    strip->bar = strip_bar;
    strip->settings = std::move(settings);
    auto* bar = GTK_INFO_BAR(strip->bar);
    gtk_info_bar_set_message_type(bar, GTK_MESSAGE_WARNING);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GtkWidget* lead = gtk_label_new("Another site:");
    strip->site = gtk_label_new("");
    // An origin keeps its end (the registrable name, the port) when it must be cut.
    gtk_label_set_ellipsize(GTK_LABEL(strip->site), PANGO_ELLIPSIZE_START);
    gtk_label_set_xalign(GTK_LABEL(strip->site), 0);
    gtk_box_pack_start(GTK_BOX(row), lead, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), strip->site, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(gtk_info_bar_get_content_area(bar)), row, TRUE, TRUE, 0);
    const std::string back_text = "Back to " + strip->settings.app_name;
    GtkWidget* back = gtk_button_new_with_label(back_text.c_str());
    // GTK_RESPONSE_NONE because the button's own clicked handler acts; nothing listens for the
    // info bar's response.
    gtk_info_bar_add_action_widget(bar, back, GTK_RESPONSE_NONE);
    connect_for_life(back, "clicked", G_CALLBACK(on_back));
    if (test_hooks::tracing(test_hooks::Trace::OriginStrip))
        trace_button_place(back, "origin strip " + strip->settings.window_label, back_text);
    layout.put_origin_strip(strip->bar);
    // show_all first makes the children visible, and then only the bar is hidden. no_show_all
    // keeps a later show_all on the window from revealing it, so only update_origin_strip shows
    // it.
    gtk_widget_show_all(strip->bar);
    gtk_widget_hide(strip->bar);
    gtk_widget_set_no_show_all(strip->bar, TRUE);
}

void update_origin_strip(WebKitWebView* view, const std::string& uri) {
    WindowLayout* layout = WindowLayout::of(GTK_WIDGET(view));
    GtkWidget* bar = layout ? layout->origin_strip() : nullptr;
    if (!bar || !strip_of(bar)) return;
    Strip& strip = *strip_of(bar);
    const bool shown = !is_app_document(uri, strip.settings.home);
    if (shown) {
        const std::string text = shown_site(uri);
        // If the strip is already showing the same site, the function returns before redrawing or
        // tracing; gtk_label_get_text gives the text without the bold markup, so the comparison
        // works.
        if (gtk_widget_get_visible(bar) && text == gtk_label_get_text(GTK_LABEL(strip.site)))
            return;
        // Escaping makes characters such as < or & in the site show as text rather than as Pango
        // markup.
        GCharPtr markup(g_markup_printf_escaped("<b>%s</b>", text.c_str()));
        gtk_label_set_markup(GTK_LABEL(strip.site), markup.get());
        gtk_widget_show(bar);
    } else {
        // Already hidden means no change, so there is nothing to hide or trace.
        if (!gtk_widget_get_visible(bar)) return;
        gtk_widget_hide(bar);
    }
    trace(strip, shown);
}

}  // namespace tc::gtk
