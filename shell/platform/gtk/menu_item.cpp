/*
 * Keeps every GtkMenuItem of one menu record, and every shell of its children, in step with the
 * record's options. The setters store the new value in m_options and then update each tracked
 * widget. build_item and build_shell make widgets from m_options and register them through track,
 * which ties the item's lifetime to the widget and forgets it on "destroy". insert and remove
 * address a shell's children by index, so each shell's children must stay in the same order as
 * m_children. Activation reaches the page's callback through on_activate, inside the loop's
 * guarded call, with the window the widget was shown on.
 */
#include <algorithm>

#include "shell/platform/gtk/gtk_loop.h"
#include "shell/platform/gtk/gtk_menu_icons.h"
#include "shell/platform/gtk/gtk_menu_item.h"
#include "shell/platform/gtk/gtk_menus.h"

namespace tc::gtk {

namespace {

// Object data key under which track stores the shared_ptr by which a widget holds its item.
constexpr const char* kNativeKey = "tc-native-menu-item";

// One bit for one mask, with Alt as GDK_MOD1_MASK; any other bits are dropped. For example,
// Control|Shift gives GDK_CONTROL_MASK|GDK_SHIFT_MASK.
GdkModifierType gdk_modifiers(std::uint32_t modifiers) {
    int mask = 0;
    if (modifiers & kModifierShift) mask |= GDK_SHIFT_MASK;
    if (modifiers & kModifierControl) mask |= GDK_CONTROL_MASK;
    if (modifiers & kModifierAlt) mask |= GDK_MOD1_MASK;
    if (modifiers & kModifierSuper) mask |= GDK_SUPER_MASK;
    return static_cast<GdkModifierType>(mask);
}

// The label of a menu item: the child, or for an Icon item the label in its box.
GtkWidget* label_of(GtkWidget* item) {
    // A plain item's child is the label GTK made for it; a separator has no child, so this can be
    // null.
    if (GtkWidget* label = icon_item_label(item)) return label;
    return gtk_bin_get_child(GTK_BIN(item));
}

// Items with no counterpart on this platform keep their place but show nothing.
bool shown_here(const NativeItemOptions& options) {
    // Only predefined items can be hidden: Hide, HideOthers, ShowAll and Services.
    if (options.kind != MenuItemKind::Predefined) return true;
    switch (options.predefined) {
    case PredefinedItem::Hide:
    case PredefinedItem::HideOthers:
    case PredefinedItem::ShowAll:
    case PredefinedItem::Services:
        return false;
    default:
        return true;
    }
}

}  // namespace

GtkNativeItem::GtkNativeItem(std::weak_ptr<GtkMenus> menus, NativeItemOptions options)
    : m_menus(std::move(menus)), m_options(std::move(options)) {}

void GtkNativeItem::set_text(const std::string& text) {
    m_options.text = text;
    // The text is still stored, but a separator has no label to show it.
    if (is_separator()) return;
    for (const auto& shown : m_widgets) {
        // An Icon item's child is a box, so its label is set directly rather than through the menu
        // item.
        if (m_options.kind == MenuItemKind::Icon) {
            gtk_label_set_label(GTK_LABEL(label_of(shown.widget)), text.c_str());
        } else {
            gtk_menu_item_set_label(GTK_MENU_ITEM(shown.widget), text.c_str());
        }
    }
    menu_changed();
}

void GtkNativeItem::set_enabled(bool enabled) {
    m_options.enabled = enabled;
    for (const auto& shown : m_widgets) gtk_widget_set_sensitive(shown.widget, enabled);
}

void GtkNativeItem::set_checked(bool checked) {
    m_options.checked = checked;
    // Items of other kinds only store the state.
    if (m_options.kind != MenuItemKind::Check) return;
    // Setting the state emits "activate"; that is not the user's choice.
    m_syncing = true;
    for (const auto& shown : m_widgets) {
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(shown.widget), checked);
    }
    m_syncing = false;
}

void GtkNativeItem::set_accelerator(const std::optional<Accelerator>& accelerator) {
    m_options.accelerator = accelerator;
    for (const auto& shown : m_widgets) show_accelerator(shown.widget);
}

void GtkNativeItem::set_icon(std::shared_ptr<const Image> icon) {
    m_options.icon = std::move(icon);
    // Items of other kinds keep the icon in their options only.
    if (m_options.kind != MenuItemKind::Icon) return;
    for (const auto& shown : m_widgets) {
        GtkWidget* view = icon_item_image(shown.widget);
        // The scale is worked out per widget, since each widget may sit on a different window and
        // monitor.
        show_menu_icon(view, m_options.icon, icon_scale(view, shown.window));
    }
    menu_changed();
}

void GtkNativeItem::insert(std::size_t position, std::shared_ptr<NativeMenuItem> child) {
    // A child that is not a GtkNativeItem is ignored, and no shell changes.
    auto native = std::dynamic_pointer_cast<GtkNativeItem>(child);
    if (!native) return;
    // An index past the end appends: with 3 children, position 10 becomes 3.
    position = std::min(position, m_children.size());
    m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(position), native);
    // Iterates a copy of the shell list, since building widgets can change the tracked lists.
    for (const auto& [shell, window] : places(m_shells)) {
        gtk_menu_shell_insert(GTK_MENU_SHELL(shell), native->build_item(window),
                              static_cast<gint>(position));
    }
    menu_changed();
}

void GtkNativeItem::remove(std::size_t position) {
    // An index out of range changes nothing.
    if (position >= m_children.size()) return;
    m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(position));
    for (const auto& [shell, window] : places(m_shells)) {
        // The widget at the same index as the removed child; the list is freed before the destroy,
        // whose handlers change the child's own tracked lists.
        GListPtr children(gtk_container_get_children(GTK_CONTAINER(shell)));
        auto* widget =
            static_cast<GtkWidget*>(g_list_nth_data(children.get(), static_cast<guint>(position)));
        children.reset();
        if (widget) gtk_widget_destroy(widget);
    }
    menu_changed();
}

GtkWidget* GtkNativeItem::build_item(const std::string& window) {
    GtkWidget* widget = nullptr;
    // Tested first: a separator is a Predefined item, so the kind checks below would not single it
    // out.
    if (is_separator()) {
        widget = gtk_separator_menu_item_new();
    } else if (m_options.kind == MenuItemKind::Check) {
        widget = gtk_check_menu_item_new_with_label(m_options.text.c_str());
        // Setting the initial state would emit "activate"; m_syncing makes on_activate ignore it.
        m_syncing = true;
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), m_options.checked);
        m_syncing = false;
    } else if (m_options.kind == MenuItemKind::Icon) {
        widget = build_icon_item(window);
    } else {
        widget = gtk_menu_item_new_with_label(m_options.text.c_str());
    }
    gtk_widget_set_name(widget, m_options.id.c_str());
    gtk_widget_set_sensitive(widget, m_options.enabled);
    show_accelerator(widget);
    // The submenu's shell is tracked in this item's m_shells, so later insert and remove calls
    // reach it too.
    if (m_options.kind == MenuItemKind::Submenu) {
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), build_shell(false, window));
    }
    // A hidden item still takes its index in the shell, which keeps indices aligned with
    // m_children; no_show_all keeps gtk_widget_show_all from showing it.
    if (shown_here(m_options)) {
        gtk_widget_show(widget);
    } else {
        gtk_widget_set_no_show_all(widget, TRUE);
    }
    Shown& shown = track(m_widgets, widget, window);
    // Submenus and separators never call on_activate.
    if (m_options.kind != MenuItemKind::Submenu && !is_separator()) {
        shown.signals.push_back(connect_signal(widget, "activate", G_CALLBACK(on_activate), this));
    }
    return widget;
}

GtkWidget* GtkNativeItem::build_shell(bool bar, const std::string& window) {
    GtkWidget* shell = bar ? gtk_menu_bar_new() : gtk_menu_new();
    gtk_widget_set_name(shell, m_options.id.c_str());
    for (const auto& child : m_children)
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), child->build_item(window));
    track(m_shells, shell, window);
    return shell;
}

GtkWidget* GtkNativeItem::build_icon_item(const std::string& window) {
    GtkWidget* widget = new_icon_menu_item(m_options.text);
    GtkWidget* view = icon_item_image(widget);
    show_menu_icon(view, m_options.icon, icon_scale(view, window));
    return widget;
}

// The image's own scale once it is on screen; before that, its window's.
int GtkNativeItem::icon_scale(GtkWidget* view, const std::string& window) {
    // Once realized, the image reports the scale of the monitor it is shown on.
    if (gtk_widget_get_realized(view)) return gtk_widget_get_scale_factor(view);
    const auto menus = m_menus.lock();
    // When the menus are gone or the window is unknown, this falls back to the image's own scale.
    GtkWidget* shown_on = menus ? menus->loop().window_widget(window) : nullptr;
    return gtk_widget_get_scale_factor(shown_on ? shown_on : view);
}

// The menus (and their loop) may have gone before an item a page still holds.
void GtkNativeItem::menu_changed() {
    if (const auto menus = m_menus.lock()) menus->changed();
}

bool GtkNativeItem::is_separator() const {
    return m_options.kind == MenuItemKind::Predefined &&
           m_options.predefined == PredefinedItem::Separator;
}

void GtkNativeItem::show_accelerator(GtkWidget* widget) {
    GtkWidget* label = label_of(widget);
    if (!label || !GTK_IS_ACCEL_LABEL(label)) return;
    const auto& accelerator = m_options.accelerator;
    gtk_accel_label_set_accel(
        GTK_ACCEL_LABEL(label), accelerator ? accelerator->keysym : 0,
        accelerator ? gdk_modifiers(accelerator->modifiers) : GdkModifierType(0));
}

// The widget keeps this item alive; the item forgets the widget when it is destroyed.
GtkNativeItem::Shown& GtkNativeItem::track(std::vector<Shown>& list, GtkWidget* widget,
                                           const std::string& window) {
    // shared_from_this needs this item to be owned by a shared_ptr already; otherwise it throws
    // std::bad_weak_ptr.
    keep_as_data(widget, kNativeKey,
                 std::make_unique<std::shared_ptr<GtkNativeItem>>(shared_from_this()));
    Shown& shown = list.emplace_back(Shown{widget, window, {}});
    // Passing a raw this is sound here, because the widget's object data keeps the item alive.
    shown.signals.push_back(connect_signal(widget, "destroy", G_CALLBACK(on_destroy), this));
    return shown;
}

// Where this item's lists stand now: building or destroying widgets may change them.
GtkNativeItem::Places GtkNativeItem::places(const std::vector<Shown>& list) {
    Places out;
    for (const auto& shown : list) out.emplace_back(shown.widget, shown.window);
    return out;
}

// Cuts the widget's handlers, this one's too (GLib lets a handler go while it runs).
void GtkNativeItem::on_destroy(GtkWidget* widget, gpointer item) {
    // Both lists are scanned; dropping a Shown drops its SignalConnections and so cuts its
    // handlers.
    auto* self = static_cast<GtkNativeItem*>(item);
    for (auto* list : {&self->m_widgets, &self->m_shells})
        std::erase_if(*list, [widget](const Shown& shown) { return shown.widget == widget; });
}

void GtkNativeItem::on_activate(GtkMenuItem* widget, gpointer item) {
    // Held while it runs: the activation may release the page's last reference.
    const auto keep = static_cast<GtkNativeItem*>(item)->shared_from_this();
    // m_syncing is set while set_checked or build_item changes a check state, so those activations
    // are not reported.
    if (keep->m_syncing || !keep->m_options.on_activate) return;
    // Without the menus the loop is gone too, and nothing may reach the shell.
    const auto menus = keep->m_menus.lock();
    if (!menus) return;
    // Only widgets this item still tracks are answered; a destroyed one has been erased by
    // on_destroy.
    const auto shown =
        std::find_if(keep->m_widgets.begin(), keep->m_widgets.end(),
                     [&](const Shown& entry) { return entry.widget == GTK_WIDGET(widget); });
    if (shown == keep->m_widgets.end()) return;
    // The window is copied because the callback may change m_widgets, which would invalidate the
    // iterator.
    const std::string window = shown->window;
    // Runs under the loop's catch of stops, in the same way as queued tasks and window signals.
    menus->loop().guarded([&] { keep->m_options.on_activate(window); });
}

}  // namespace tc::gtk
