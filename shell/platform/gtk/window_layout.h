// How a window's widgets stack (internal to this folder), top to bottom: the menu bar a page
// sets, the origin strip, the web view, then the download notices, the newest lowest. The window
// builds its layout when it packs its web view and keeps it as its own data; the menus, the
// strip and the notices take their places from it instead of searching the widget tree.
// Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <vector>

namespace tc::gtk {

class WindowLayout {
public:
    // Packs `view` into a new layout of `window`, which keeps it from then on.
    static WindowLayout& build(GtkWidget* window, WebKitWebView* view);
    // The layout of the window that `widget` is in; null when it is in none (not packed yet,
    // or its window went while the widget lives on).
    static WindowLayout* of(GtkWidget* widget);

    // The box all of the window's widgets are in.
    GtkWidget* content() const { return m_box; }
    WebKitWebView* web_view() const { return m_view; }

    // The bar slot, first of all. Holds one bar: whoever sets another destroys the old first.
    void put_menu_bar(GtkWidget* bar);
    // Above the web view, below the bar.
    void put_origin_strip(GtkWidget* strip);
    GtkWidget* origin_strip() const { return m_strip; }
    // The notice area: `notice` goes below the web view and the notices before it.
    void add_notice(GtkWidget* notice);
    // The notices in the window now.
    std::vector<GtkWidget*> notices() const;

private:
    WindowLayout(GtkWidget* box, WebKitWebView* view) : m_box(box), m_view(view) {}

    GtkWidget* m_box;
    WebKitWebView* m_view;
    GtkWidget* m_strip = nullptr;
};

}  // namespace tc::gtk
