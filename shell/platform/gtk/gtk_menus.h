// Menus on GTK (internal to this folder): every menu item the menu group keeps has one
// GtkNativeItem (gtk_menu_item.h); GtkMenus makes them and shows them as window bars and
// context menus.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string>

#include "shell/loop/native_menu.h"
#include "shell/loop/window_layer.h"
#include "shell/platform/gtk/glib_ptr.h"

namespace tc::gtk {

class GtkEventLoop;

// Owned by the loop through a shared_ptr; the items it makes hold it weakly, since a page may
// keep an item past the loop.
class GtkMenus final : public NativeMenus, public std::enable_shared_from_this<GtkMenus> {
public:
    explicit GtkMenus(GtkEventLoop& loop);
    ~GtkMenus() override;

    std::shared_ptr<NativeMenuItem> make_item(NativeItemOptions options) override;
    Status set_window_bar(const std::string& window_label,
                          std::shared_ptr<NativeMenuItem> menu) override;
    Status popup(const std::string& window_label, std::shared_ptr<NativeMenuItem> menu,
                 std::optional<Point> at) override;
    void perform(PredefinedItem item, const std::string& window_label,
                 const AboutMetadata& about) override;

    GtkEventLoop& loop() { return m_loop; }
    // A menu changed somewhere; test builds may trace the bars then (menu_trace.cpp).
    void changed();

private:
    // A window's bar, and the handler that forgets it when GTK destroys it.
    struct Bar {
        GtkWidget* widget = nullptr;
        SignalConnection destroyed;
    };

    void trace_bars();
    static void on_bar_destroyed(GtkWidget* bar, gpointer menus);

    GtkEventLoop& m_loop;
    std::map<std::string, Bar> m_bars;
    guint m_trace_source = 0;
};

// Test builds: writes the context menu `popup` that opens on `window_label` at `x`,`y`.
void trace_menu_popup(const std::string& window_label, int x, int y, GtkWidget* popup);

// The key of a key press as the menus' accelerators compare it.
AcceleratorKey accelerator_key(GtkWidget* window, const std::string& window_label,
                               const GdkEventKey* event);

}  // namespace tc::gtk
