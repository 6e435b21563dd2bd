// Menus on GTK (internal to this folder): every menu item the menu group keeps has one
// GtkNativeItem, which makes a GtkMenuItem for each place the item is shown (window bars,
// context menus, submenus of those) and keeps them all in step with the records.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string>

#include "shell/loop/native_menu.h"
#include "shell/loop/window_layer.h"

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
    // A menu changed somewhere; test builds may trace the bars then.
    void changed();

private:
    void trace_bars();
    static void on_bar_destroyed(GtkWidget* bar, gpointer menus);

    GtkEventLoop& m_loop;
    std::map<std::string, GtkWidget*> m_bars;
    guint m_trace_source = 0;
};

// The key of a key press as the menus' accelerators compare it.
AcceleratorKey accelerator_key(GtkWidget* window, const std::string& window_label,
                               const GdkEventKey* event);

}  // namespace tc::gtk
