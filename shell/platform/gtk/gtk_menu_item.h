// One menu item on GTK (internal to this folder): the GtkNativeItem of a record the menu group
// keeps. It makes a GtkMenuItem for each place the item is shown (window bars, context menus,
// submenus of those) and keeps them all in step with the record. A widget keeps its item alive
// (as object data), so an item never goes while a widget of it is shown; the item forgets a
// widget, and cuts that widget's handlers, when GTK destroys it.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/loop/native_menu.h"
#include "shell/platform/gtk/glib_ptr.h"

namespace tc::gtk {

class GtkMenus;

class GtkNativeItem final : public NativeMenuItem,
                            public std::enable_shared_from_this<GtkNativeItem> {
public:
    // `menus` is held weakly: a page may keep an item past the loop.
    GtkNativeItem(std::weak_ptr<GtkMenus> menus, NativeItemOptions options);

    void set_text(const std::string& text) override;
    void set_enabled(bool enabled) override;
    void set_checked(bool checked) override;
    void set_accelerator(const std::optional<Accelerator>& accelerator) override;
    void set_icon(std::shared_ptr<const Image> icon) override;
    void insert(std::size_t position, std::shared_ptr<NativeMenuItem> child) override;
    void remove(std::size_t position) override;

    // A GtkMenuItem of this item, for a shell shown on window `window`.
    GtkWidget* build_item(const std::string& window);
    // A bar or a menu holding this container's children.
    GtkWidget* build_shell(bool bar, const std::string& window);

private:
    // One widget of this item, or one shell of its children, on window `window`, with the
    // handlers it calls this item through: they go when the widget or the item goes.
    struct Shown {
        GtkWidget* widget;
        std::string window;
        std::vector<SignalConnection> signals;
    };
    using Places = std::vector<std::pair<GtkWidget*, std::string>>;

    GtkWidget* build_icon_item(const std::string& window);
    int icon_scale(GtkWidget* view, const std::string& window);
    void menu_changed();
    bool is_separator() const;
    void show_accelerator(GtkWidget* widget);
    Shown& track(std::vector<Shown>& list, GtkWidget* widget, const std::string& window);
    static Places places(const std::vector<Shown>& list);
    static void on_destroy(GtkWidget* widget, gpointer item);
    static void on_activate(GtkMenuItem* widget, gpointer item);

    std::weak_ptr<GtkMenus> m_menus;
    NativeItemOptions m_options;
    std::vector<std::shared_ptr<GtkNativeItem>> m_children;
    std::vector<Shown> m_widgets;
    std::vector<Shown> m_shells;
    bool m_syncing = false;
};

}  // namespace tc::gtk
