#include "shell/platform/gtk/window_layout.h"

#include "shell/platform/gtk/glib_ptr.h"

namespace tc::gtk {

namespace {

constexpr const char* kLayoutKey = "tc-window-layout";
// Marks the widgets of the notice area among the box's children.
constexpr const char* kNoticeSlotKey = "tc-window-notice";

}  // namespace

WindowLayout& WindowLayout::build(GtkWidget* window, WebKitWebView* view) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // The web view is the one child packed from the end that is no notice: notices go before it
    // in the list, so below it on screen.
    gtk_box_pack_end(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    auto* layout = new WindowLayout(box, view);
    keep_as_data(window, kLayoutKey, std::unique_ptr<WindowLayout>(layout));
    return *layout;
}

WindowLayout* WindowLayout::of(GtkWidget* widget) {
    GtkWidget* top = widget ? gtk_widget_get_toplevel(widget) : nullptr;
    if (!top || !gtk_widget_is_toplevel(top)) return nullptr;
    auto* layout = static_cast<WindowLayout*>(g_object_get_data(G_OBJECT(top), kLayoutKey));
    // A window being destroyed has let go of its box already.
    if (!layout || gtk_bin_get_child(GTK_BIN(top)) != layout->m_box) return nullptr;
    return layout;
}

void WindowLayout::put_menu_bar(GtkWidget* bar) {
    gtk_box_pack_start(GTK_BOX(m_box), bar, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(m_box), bar, 0);
}

void WindowLayout::put_origin_strip(GtkWidget* strip) {
    // First among the children packed from the start: a bar put later goes before it.
    gtk_box_pack_start(GTK_BOX(m_box), strip, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(m_box), strip, 0);
    m_strip = strip;
}

void WindowLayout::add_notice(GtkWidget* notice) {
    g_object_set_data(G_OBJECT(notice), kNoticeSlotKey, GINT_TO_POINTER(1));
    // Packed from the end and first in the list: the bottom of the window.
    gtk_box_pack_end(GTK_BOX(m_box), notice, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(m_box), notice, 0);
}

std::vector<GtkWidget*> WindowLayout::notices() const {
    std::vector<GtkWidget*> found;
    GListPtr children(gtk_container_get_children(GTK_CONTAINER(m_box)));
    for (GList* it = children.get(); it; it = it->next) {
        auto* child = static_cast<GtkWidget*>(it->data);
        if (g_object_get_data(G_OBJECT(child), kNoticeSlotKey)) found.push_back(child);
    }
    return found;
}

}  // namespace tc::gtk
