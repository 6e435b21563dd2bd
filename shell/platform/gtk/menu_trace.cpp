// The test variant's traces of menus (TALLOWCREST_TEST_TRACE_MENUS): every window's menu bar
// after each change and each context menu as it opens, as GTK holds them. The product checks
// the hook first and keeps none of it.
#include <cstdio>

#include "runtime/test_hooks.h"
#include "shell/platform/gtk/glib_ptr.h"
#include "shell/platform/gtk/gtk_menu_icons.h"
#include "shell/platform/gtk/gtk_menus.h"

namespace tc::gtk {

namespace {

// "a,b,sub[c,d]": the names (the page's ids) of a shell's items, as GTK holds them.
std::string describe_shell(GtkWidget* shell) {
    std::string out;
    GListPtr children(gtk_container_get_children(GTK_CONTAINER(shell)));
    for (GList* it = children.get(); it; it = it->next) {
        auto* item = static_cast<GtkWidget*>(it->data);
        if (!out.empty()) out += ',';
        out += gtk_widget_get_name(item);
        out += describe_menu_icon(item);
        if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) {
            out += '[' + describe_shell(submenu) + ']';
        }
    }
    return out;
}

}  // namespace

void trace_menu_popup(const std::string& window_label, int x, int y, GtkWidget* popup) {
    if (!test_hooks::tracing(test_hooks::Trace::Menus)) return;
    std::fprintf(stderr, "menu popup %s at %d,%d: %s\n", window_label.c_str(), x, y,
                 describe_shell(popup).c_str());
}

void GtkMenus::changed() {
    if (!test_hooks::tracing(test_hooks::Trace::Menus) || m_trace_source) return;
    m_trace_source = g_idle_add(
        [](gpointer data) {
            auto* menus = static_cast<GtkMenus*>(data);
            menus->m_trace_source = 0;
            menus->trace_bars();
            return G_SOURCE_REMOVE;
        },
        this);
}

void GtkMenus::trace_bars() {
    // Its own check too, so that the product keeps none of the tracing code.
    if (!test_hooks::tracing(test_hooks::Trace::Menus)) return;
    for (const auto& [label, bar] : m_bars) {
        std::fprintf(stderr, "menu bar %s: %s\n", label.c_str(),
                     describe_shell(bar.widget).c_str());
    }
}

}  // namespace tc::gtk
