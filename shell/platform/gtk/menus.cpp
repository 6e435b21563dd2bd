// Menu bars and context menus on GTK, and the predefined items' actions. The items are
// GtkNativeItem (menu_item.cpp); activations run under the loop's catch of stops.
#include <algorithm>

#include "shell/platform/gtk/glib_ptr.h"
#include "shell/platform/gtk/gtk_loop.h"
#include "shell/platform/gtk/gtk_menu_item.h"
#include "shell/platform/gtk/gtk_menus.h"
#include "shell/platform/gtk/window_layout.h"

namespace tc::gtk {

namespace {

// Yields null for an item that is not a GtkNativeItem, so set_window_bar then leaves the window
// without a bar and popup reports an error.
GtkNativeItem* native_of(const std::shared_ptr<NativeMenuItem>& menu) {
    return dynamic_cast<GtkNativeItem*>(menu.get());
}

// The item is activated after the menu deactivates, so the menu goes once that is over; the
// idle source holds it until then.
void on_popup_deactivate(GtkMenuShell* menu, gpointer) {
    // The source owns the reference from add_ref and drops it through g_object_unref when it is
    // removed. gtk_widget_destroy therefore runs on a widget that is still referenced, after the
    // activated item's handler has finished.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer held) {
            gtk_widget_destroy(GTK_WIDGET(held));
            return G_SOURCE_REMOVE;
        },
        add_ref(menu).release(), g_object_unref);
}

// A window without a web view makes every editing item do nothing.
void execute_editing(WebKitWebView* view, const char* command) {
    if (view) webkit_web_view_execute_editing_command(view, command);
}

// The optional fields are set only when they are non-empty, so GTK's defaults stay otherwise. The
// dialog is not modal, and any response, closing included, destroys it.
void show_about(GtkWidget* window, const AboutMetadata& about) {
    GtkWidget* dialog = gtk_about_dialog_new();
    auto* box = GTK_ABOUT_DIALOG(dialog);
    gtk_about_dialog_set_program_name(box, about.name.c_str());
    gtk_about_dialog_set_version(box, about.version.c_str());
    if (!about.comments.empty()) gtk_about_dialog_set_comments(box, about.comments.c_str());
    if (!about.copyright.empty()) gtk_about_dialog_set_copyright(box, about.copyright.c_str());
    if (!about.website.empty()) gtk_about_dialog_set_website(box, about.website.c_str());
    if (window) gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(window));
    connect_for_life(dialog, "response", G_CALLBACK(gtk_widget_destroy));
    gtk_widget_show(dialog);
}

}  // namespace

GtkMenus::GtkMenus(GtkEventLoop& loop) : m_loop(loop) {}

// The bars' handlers go with m_bars.
GtkMenus::~GtkMenus() {
    // A trace that changed() has scheduled but not yet run holds `this` as its data; removing it
    // keeps the idle callback from reaching a destroyed object.
    if (m_trace_source) g_source_remove(m_trace_source);
}

std::shared_ptr<NativeMenuItem> GtkMenus::make_item(NativeItemOptions options) {
    // Items keep only a weak reference back, so they never keep the menus alive. weak_from_this is
    // empty unless this object is owned by a shared_ptr.
    return std::make_shared<GtkNativeItem>(weak_from_this(), std::move(options));
}

void GtkMenus::on_bar_destroyed(GtkWidget* bar, gpointer data) {
    auto* menus = static_cast<GtkMenus*>(data);
    // Matches by widget, not by label, because the destroy signal carries only the widget.
    // Whichever way the bar goes, by replacement here or with its window, its entry leaves m_bars.
    std::erase_if(menus->m_bars, [bar](const auto& entry) { return entry.second.widget == bar; });
}

Status GtkMenus::set_window_bar(const std::string& window_label,
                                std::shared_ptr<NativeMenuItem> menu) {
    GtkWidget* window = m_loop.window_widget(window_label);
    if (!window) return make_error(kWindowNotFound);
    // gtk_widget_destroy emits destroy at once, so on_bar_destroyed has erased the old entry
    // before the new bar is stored. Passing a foreign or null menu therefore just removes the bar.
    if (auto it = m_bars.find(window_label); it != m_bars.end())
        gtk_widget_destroy(it->second.widget);
    GtkNativeItem* native = native_of(menu);
    if (WindowLayout* layout = WindowLayout::of(window); native && layout) {
        GtkWidget* bar = native->build_shell(true, window_label);
        layout->put_menu_bar(bar);
        gtk_widget_show(bar);
        // The stored handler id lets the bar's destroy handler be disconnected along with the
        // entry.
        m_bars[window_label] =
            Bar{bar, connect_signal(bar, "destroy", G_CALLBACK(on_bar_destroyed), this)};
    }
    // In the test variant this only schedules one idle trace, so several bar changes in a row
    // print once, after the last.
    changed();
    return ok_status();
}

Status GtkMenus::popup(const std::string& window_label, std::shared_ptr<NativeMenuItem> menu,
                       std::optional<Point> at) {
    GtkWidget* window = m_loop.window_widget(window_label);
    if (!window) return make_error(kWindowNotFound);
    GdkWindow* surface = gtk_widget_get_window(window);
    // The popup needs a realized, shown surface to anchor its rectangle to.
    if (!surface || !gtk_widget_get_visible(window)) return make_error("the window is not shown");
    GtkNativeItem* native = native_of(menu);
    if (!native) return make_error("not a menu of this window layer");
    GdkRectangle rect{0, 0, 1, 1};
    if (at) {
        // `at` is in device pixels and the rectangle is in GDK's logical units. At scale 2, a
        // point (300,120) becomes (150,60); max keeps a scale of 0 from dividing by zero.
        const int scale = std::max(1, gtk_widget_get_scale_factor(window));
        rect.x = at->x / scale;
        rect.y = at->y / scale;
    } else {
        GdkDevice* pointer =
            gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(surface)));
        // Without a point, the menu opens at the pointer's current position relative to the
        // window's surface.
        gdk_window_get_device_position(surface, pointer, &rect.x, &rect.y, nullptr);
    }
    GtkWidget* popup = native->build_shell(false, window_label);
    gtk_menu_attach_to_widget(GTK_MENU(popup), window, nullptr);
    // The popup is not destroyed here; on_popup_deactivate destroys it after the menu closes.
    connect_for_life(popup, "deactivate", G_CALLBACK(on_popup_deactivate));
    gtk_menu_popup_at_rect(GTK_MENU(popup), surface, &rect, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, nullptr);
    // The trace runs after the popup, so it shows the shell as GTK then holds it.
    trace_menu_popup(window_label, rect.x, rect.y, popup);
    return ok_status();
}

void GtkMenus::perform(PredefinedItem item, const std::string& window_label,
                       const AboutMetadata& about) {
    // Both may be null for an unknown label; each case that uses them checks for that itself or
    // goes through the loop by label.
    GtkWidget* window = m_loop.window_widget(window_label);
    WebKitWebView* view = m_loop.window_webview(window_label);
    switch (item) {
    case PredefinedItem::Copy:
        execute_editing(view, WEBKIT_EDITING_COMMAND_COPY);
        break;
    case PredefinedItem::Cut:
        execute_editing(view, WEBKIT_EDITING_COMMAND_CUT);
        break;
    case PredefinedItem::Paste:
        execute_editing(view, WEBKIT_EDITING_COMMAND_PASTE);
        break;
    case PredefinedItem::SelectAll:
        execute_editing(view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
        break;
    case PredefinedItem::Undo:
        execute_editing(view, WEBKIT_EDITING_COMMAND_UNDO);
        break;
    case PredefinedItem::Redo:
        execute_editing(view, WEBKIT_EDITING_COMMAND_REDO);
        break;
    case PredefinedItem::Minimize:
        if (window) gtk_window_iconify(GTK_WINDOW(window));
        break;
    case PredefinedItem::Maximize:
        m_loop.toggle_maximize(window_label);
        break;
    case PredefinedItem::Fullscreen:
        if (window) {
            GdkWindow* surface = gtk_widget_get_window(window);
            // The item toggles. A window whose surface is not yet realized counts as not
            // fullscreen and is made fullscreen.
            if (surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN)) {
                gtk_window_unfullscreen(GTK_WINDOW(window));
            } else {
                gtk_window_fullscreen(GTK_WINDOW(window));
            }
        }
        break;
    // A close request like the close box's: the page may still veto it.
    case PredefinedItem::CloseWindow:
        m_loop.close_window(window_label);
        break;
    // Ends the loop with code 0 without closing the windows first.
    case PredefinedItem::Quit:
        m_loop.proxy().send(LoopMessage(QuitLoop{}));
        break;
    case PredefinedItem::About:
        show_about(window, about);
        break;
    // Predefined items not listed here do nothing on GTK.
    default:
        break;
    }
}

AcceleratorKey accelerator_key(GtkWidget* window, const std::string& window_label,
                               const GdkEventKey* event) {
    // The key without Shift, so "Shift+1" is 1 whatever the layout puts above it.
    guint keyval = event->keyval;
    // Translation without modifiers gives the key's level-0 keyval in the event's layout group. If
    // translation fails, the event's own keyval is kept.
    GdkKeymap* keymap = gdk_keymap_get_for_display(gtk_widget_get_display(window));
    guint level0 = 0;
    if (gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode, GdkModifierType(0),
                                            event->group, &level0, nullptr, nullptr, nullptr)) {
        keyval = level0;
    }
    // Lowercasing makes A and a the same key, whether it came with Caps Lock or from the
    // translation.
    keyval = gdk_keyval_to_lower(keyval);
    std::uint32_t modifiers = 0;
    if (event->state & GDK_SHIFT_MASK) modifiers |= kModifierShift;
    if (event->state & GDK_CONTROL_MASK) modifiers |= kModifierControl;
    if (event->state & GDK_MOD1_MASK) modifiers |= kModifierAlt;
    // Super, Meta and Mod4 all count as the one Super modifier. Lock and Num Lock are not recorded
    // at all.
    if (event->state & (GDK_SUPER_MASK | GDK_META_MASK | GDK_MOD4_MASK))
        modifiers |= kModifierSuper;
    return AcceleratorKey{window_label, keyval, modifiers};
}

}  // namespace tc::gtk
