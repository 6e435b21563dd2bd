// Menu bars, context menus and menu items on GTK. A widget keeps its GtkNativeItem alive (as
// object data), so a native item never goes while a widget of it is shown; the item forgets
// a widget when GTK destroys it. Activations run under the loop's catch of stops.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "runtime/test_hooks.h"
#include "shell/platform/gtk/glib_ptr.h"
#include "shell/platform/gtk/gtk_loop.h"
#include "shell/platform/gtk/gtk_menus.h"

namespace tc::gtk {

namespace {

constexpr const char* kNativeKey = "tc-native-menu-item";
// An Icon item's label and image inside its box, and the image's pixels (kept to paint again
// when the scale factor changes).
constexpr const char* kLabelKey = "tc-menu-item-label";
constexpr const char* kImageKey = "tc-menu-item-image";
constexpr const char* kIconKey = "tc-menu-item-icon";
// The menus' icon size, in logical pixels.
constexpr int kIconSize = 16;

struct CairoSurfaceDestroy {
    void operator()(cairo_surface_t* surface) const {
        if (surface) cairo_surface_destroy(surface);
    }
};
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDestroy>;

GdkModifierType gdk_modifiers(std::uint32_t modifiers) {
    int mask = 0;
    if (modifiers & kModifierShift) mask |= GDK_SHIFT_MASK;
    if (modifiers & kModifierControl) mask |= GDK_CONTROL_MASK;
    if (modifiers & kModifierAlt) mask |= GDK_MOD1_MASK;
    if (modifiers & kModifierSuper) mask |= GDK_SUPER_MASK;
    return static_cast<GdkModifierType>(mask);
}

// `image` fitted into the icon square (its longer side kIconSize logical pixels, the aspect
// kept), at `scale` device pixels per logical one; null when it cannot be painted.
CairoSurfacePtr icon_surface(const Image& image, int scale) {
    const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
    if (pixels == 0 || image.rgba.size() != pixels * 4 || image.width > G_MAXINT / 4 ||
        image.height > G_MAXINT) {
        return nullptr;
    }
    const int width = static_cast<int>(image.width);
    const int height = static_cast<int>(image.height);
    // Read in place: the pixbufs that point at the pixels go before this returns.
    GBytesPtr bytes(g_bytes_new_static(image.rgba.data(), image.rgba.size()));
    GObjectPtr<GdkPixbuf> source(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                           width, height, width * 4));
    const std::int64_t side = std::int64_t{kIconSize} * std::max(1, scale);
    const std::int64_t longer = std::max(width, height);
    const int fit_width =
        static_cast<int>(std::max<std::int64_t>(1, (width * side + longer / 2) / longer));
    const int fit_height =
        static_cast<int>(std::max<std::int64_t>(1, (height * side + longer / 2) / longer));
    GObjectPtr<GdkPixbuf> fitted(
        fit_width == width && fit_height == height
            ? GDK_PIXBUF(g_object_ref(source.get()))
            : gdk_pixbuf_scale_simple(source.get(), fit_width, fit_height, GDK_INTERP_BILINEAR));
    if (!fitted) return nullptr;
    return CairoSurfacePtr(
        gdk_cairo_surface_create_from_pixbuf(fitted.get(), std::max(1, scale), nullptr));
}

// Paints the icon kept on `view` (a GtkImage) at `scale`, or hides the view when it has none.
void paint_icon(GtkWidget* view, int scale) {
    auto* icon =
        static_cast<std::shared_ptr<const Image>*>(g_object_get_data(G_OBJECT(view), kIconKey));
    CairoSurfacePtr surface = icon && *icon ? icon_surface(**icon, scale) : nullptr;
    if (!surface) {
        gtk_image_clear(GTK_IMAGE(view));
        gtk_widget_hide(view);
        return;
    }
    gtk_image_set_from_surface(GTK_IMAGE(view), surface.get());
    gtk_widget_show(view);
}

void keep_icon(GtkWidget* view, std::shared_ptr<const Image> icon) {
    g_object_set_data_full(
        G_OBJECT(view), kIconKey, new std::shared_ptr<const Image>(std::move(icon)),
        [](gpointer data) { delete static_cast<std::shared_ptr<const Image>*>(data); });
}

// Moved to a monitor of another scale: the same pixels, painted for it.
void on_icon_scale_changed(GtkWidget* view, GParamSpec*, gpointer) {
    paint_icon(view, gtk_widget_get_scale_factor(view));
}

// The label of a menu item: the child, or for an Icon item the label in its box.
GtkWidget* label_of(GtkWidget* item) {
    if (auto* label = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(item), kLabelKey)))
        return label;
    return gtk_bin_get_child(GTK_BIN(item));
}

// Items with no counterpart on this platform keep their place but show nothing.
bool shown_here(const NativeItemOptions& options) {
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

class GtkNativeItem final : public NativeMenuItem,
                            public std::enable_shared_from_this<GtkNativeItem> {
public:
    GtkNativeItem(std::weak_ptr<GtkMenus> menus, NativeItemOptions options)
        : m_menus(std::move(menus)), m_options(std::move(options)) {}

    void set_text(const std::string& text) override {
        m_options.text = text;
        if (is_separator()) return;
        for (const auto& shown : m_widgets) {
            if (m_options.kind == MenuItemKind::Icon) {
                gtk_label_set_label(GTK_LABEL(label_of(shown.widget)), text.c_str());
            } else {
                gtk_menu_item_set_label(GTK_MENU_ITEM(shown.widget), text.c_str());
            }
        }
        menu_changed();
    }

    void set_enabled(bool enabled) override {
        m_options.enabled = enabled;
        for (const auto& shown : m_widgets) gtk_widget_set_sensitive(shown.widget, enabled);
    }

    void set_checked(bool checked) override {
        m_options.checked = checked;
        if (m_options.kind != MenuItemKind::Check) return;
        // Setting the state emits "activate"; that is not the user's choice.
        m_syncing = true;
        for (const auto& shown : m_widgets) {
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(shown.widget), checked);
        }
        m_syncing = false;
    }

    void set_accelerator(const std::optional<Accelerator>& accelerator) override {
        m_options.accelerator = accelerator;
        for (const auto& shown : m_widgets) show_accelerator(shown.widget);
    }

    void set_icon(std::shared_ptr<const Image> icon) override {
        m_options.icon = std::move(icon);
        if (m_options.kind != MenuItemKind::Icon) return;
        for (const auto& shown : m_widgets) {
            auto* view =
                static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(shown.widget), kImageKey));
            keep_icon(view, m_options.icon);
            paint_icon(view, icon_scale(view, shown.window));
        }
        menu_changed();
    }

    void insert(std::size_t position, std::shared_ptr<NativeMenuItem> child) override {
        auto native = std::dynamic_pointer_cast<GtkNativeItem>(child);
        if (!native) return;
        position = std::min(position, m_children.size());
        m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(position), native);
        const auto shells = m_shells;
        for (const auto& shell : shells) {
            gtk_menu_shell_insert(GTK_MENU_SHELL(shell.widget), native->build_item(shell.window),
                                  static_cast<gint>(position));
        }
        menu_changed();
    }

    void remove(std::size_t position) override {
        if (position >= m_children.size()) return;
        m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(position));
        const auto shells = m_shells;
        for (const auto& shell : shells) {
            GList* children = gtk_container_get_children(GTK_CONTAINER(shell.widget));
            auto* widget =
                static_cast<GtkWidget*>(g_list_nth_data(children, static_cast<guint>(position)));
            g_list_free(children);
            if (widget) gtk_widget_destroy(widget);
        }
        menu_changed();
    }

    // A GtkMenuItem of this item, for a shell shown on window `window`.
    GtkWidget* build_item(const std::string& window) {
        GtkWidget* widget = nullptr;
        if (is_separator()) {
            widget = gtk_separator_menu_item_new();
        } else if (m_options.kind == MenuItemKind::Check) {
            widget = gtk_check_menu_item_new_with_label(m_options.text.c_str());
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
        if (m_options.kind == MenuItemKind::Submenu) {
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), build_shell(false, window));
        } else if (!is_separator()) {
            auto* activation = new Activation{weak_from_this(), window};
            g_signal_connect_data(
                widget, "activate", G_CALLBACK(on_activate), activation,
                [](gpointer data, GClosure*) { delete static_cast<Activation*>(data); },
                GConnectFlags(0));
        }
        if (shown_here(m_options)) {
            gtk_widget_show(widget);
        } else {
            gtk_widget_set_no_show_all(widget, TRUE);
        }
        track(m_widgets, widget, window);
        return widget;
    }

    // A bar or a menu holding this container's children.
    GtkWidget* build_shell(bool bar, const std::string& window) {
        GtkWidget* shell = bar ? gtk_menu_bar_new() : gtk_menu_new();
        gtk_widget_set_name(shell, m_options.id.c_str());
        for (const auto& child : m_children)
            gtk_menu_shell_append(GTK_MENU_SHELL(shell), child->build_item(window));
        track(m_shells, shell, window);
        return shell;
    }

private:
    struct Shown {
        GtkWidget* widget;
        std::string window;
    };
    // Held weakly: the widget keeps its item, but the handler need not rely on the order in
    // which GTK drops the two.
    struct Activation {
        std::weak_ptr<GtkNativeItem> item;
        std::string window;
    };
    struct Tracking {
        std::vector<Shown>* list;
    };

    // A plain GtkMenuItem whose child is a box of the image and an accelerator label, set up
    // as GtkMenuItem sets up its own label (text taken as it stands, the accelerator shown at
    // the right).
    GtkWidget* build_icon_item(const std::string& window) {
        GtkWidget* widget = gtk_menu_item_new();
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        GtkWidget* view = gtk_image_new();
        GtkWidget* label = gtk_accel_label_new(m_options.text.c_str());
        // As gtk_menu_item_new_with_label: underscores are shown, not taken as mnemonics.
        gtk_label_set_use_underline(GTK_LABEL(label), FALSE);
        gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
        gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), widget);
        gtk_widget_set_no_show_all(view, TRUE);
        gtk_box_pack_start(GTK_BOX(box), view, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(widget), box);
        gtk_widget_show(label);
        gtk_widget_show(box);
        g_object_set_data(G_OBJECT(widget), kLabelKey, label);
        g_object_set_data(G_OBJECT(widget), kImageKey, view);
        keep_icon(view, m_options.icon);
        paint_icon(view, icon_scale(view, window));
        g_signal_connect(view, "notify::scale-factor", G_CALLBACK(on_icon_scale_changed), nullptr);
        return widget;
    }

    // The image's own scale once it is on screen; before that, its window's.
    int icon_scale(GtkWidget* view, const std::string& window) {
        if (gtk_widget_get_realized(view)) return gtk_widget_get_scale_factor(view);
        const auto menus = m_menus.lock();
        GtkWidget* shown_on = menus ? menus->loop().window_widget(window) : nullptr;
        return gtk_widget_get_scale_factor(shown_on ? shown_on : view);
    }

    // The menus (and their loop) may have gone before an item a page still holds.
    void menu_changed() {
        if (const auto menus = m_menus.lock()) menus->changed();
    }

    bool is_separator() const {
        return m_options.kind == MenuItemKind::Predefined &&
               m_options.predefined == PredefinedItem::Separator;
    }

    void show_accelerator(GtkWidget* widget) {
        GtkWidget* label = label_of(widget);
        if (!label || !GTK_IS_ACCEL_LABEL(label)) return;
        const auto& accelerator = m_options.accelerator;
        gtk_accel_label_set_accel(
            GTK_ACCEL_LABEL(label), accelerator ? accelerator->keysym : 0,
            accelerator ? gdk_modifiers(accelerator->modifiers) : GdkModifierType(0));
    }

    // The widget keeps this item alive; the item forgets the widget when it is destroyed.
    void track(std::vector<Shown>& list, GtkWidget* widget, const std::string& window) {
        list.push_back({widget, window});
        g_object_set_data_full(
            G_OBJECT(widget), kNativeKey, new std::shared_ptr<GtkNativeItem>(shared_from_this()),
            [](gpointer data) { delete static_cast<std::shared_ptr<GtkNativeItem>*>(data); });
        g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), &list);
    }

    static void on_destroy(GtkWidget* widget, gpointer data) {
        auto* list = static_cast<std::vector<Shown>*>(data);
        std::erase_if(*list, [widget](const Shown& shown) { return shown.widget == widget; });
    }

    static void on_activate(GtkMenuItem*, gpointer data) {
        auto* activation = static_cast<Activation*>(data);
        // Held while it runs: the activation may release the page's last reference.
        const auto keep = activation->item.lock();
        if (!keep || keep->m_syncing || !keep->m_options.on_activate) return;
        // Without the menus the loop is gone too, and nothing may reach the shell.
        const auto menus = keep->m_menus.lock();
        if (!menus) return;
        const std::string window = activation->window;
        menus->loop().guarded([&] { keep->m_options.on_activate(window); });
    }

    std::weak_ptr<GtkMenus> m_menus;
    NativeItemOptions m_options;
    std::vector<std::shared_ptr<GtkNativeItem>> m_children;
    std::vector<Shown> m_widgets;
    std::vector<Shown> m_shells;
    bool m_syncing = false;
};

GtkNativeItem* native_of(const std::shared_ptr<NativeMenuItem>& menu) {
    return dynamic_cast<GtkNativeItem*>(menu.get());
}

gboolean destroy_popup(gpointer menu) {
    gtk_widget_destroy(GTK_WIDGET(menu));
    g_object_unref(menu);
    return G_SOURCE_REMOVE;
}

// The item is activated after the menu deactivates, so the menu goes once that is over.
void on_popup_deactivate(GtkMenuShell* menu, gpointer) {
    g_idle_add(destroy_popup, g_object_ref(menu));
}

void execute_editing(WebKitWebView* view, const char* command) {
    if (view) webkit_web_view_execute_editing_command(view, command);
}

void show_about(GtkWidget* window, const AboutMetadata& about) {
    GtkWidget* dialog = gtk_about_dialog_new();
    auto* box = GTK_ABOUT_DIALOG(dialog);
    gtk_about_dialog_set_program_name(box, about.name.c_str());
    gtk_about_dialog_set_version(box, about.version.c_str());
    if (!about.comments.empty()) gtk_about_dialog_set_comments(box, about.comments.c_str());
    if (!about.copyright.empty()) gtk_about_dialog_set_copyright(box, about.copyright.c_str());
    if (!about.website.empty()) gtk_about_dialog_set_website(box, about.website.c_str());
    if (window) gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(window));
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
}

// "a,b,sub[c,d]": the names (the page's ids) of a shell's items, as GTK holds them.
std::string describe_shell(GtkWidget* shell) {
    std::string out;
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* it = children; it; it = it->next) {
        auto* item = static_cast<GtkWidget*>(it->data);
        if (!out.empty()) out += ',';
        out += gtk_widget_get_name(item);
        // "<icon WxH>": the device pixels of the icon an Icon item shows.
        auto* view = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(item), kImageKey));
        if (view && gtk_widget_get_visible(view) &&
            gtk_image_get_storage_type(GTK_IMAGE(view)) == GTK_IMAGE_SURFACE) {
            cairo_surface_t* surface = nullptr;
            g_object_get(view, "surface", &surface, nullptr);
            CairoSurfacePtr held(surface);
            if (surface) {
                out += "<icon " + std::to_string(cairo_image_surface_get_width(surface)) + "x" +
                       std::to_string(cairo_image_surface_get_height(surface)) + ">";
            }
        }
        if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) {
            out += '[' + describe_shell(submenu) + ']';
        }
    }
    g_list_free(children);
    return out;
}

}  // namespace

GtkMenus::GtkMenus(GtkEventLoop& loop) : m_loop(loop) {}

GtkMenus::~GtkMenus() {
    if (m_trace_source) g_source_remove(m_trace_source);
    for (auto& [label, bar] : m_bars) {
        g_signal_handlers_disconnect_by_func(bar, reinterpret_cast<gpointer>(on_bar_destroyed),
                                             this);
    }
}

std::shared_ptr<NativeMenuItem> GtkMenus::make_item(NativeItemOptions options) {
    return std::make_shared<GtkNativeItem>(weak_from_this(), std::move(options));
}

void GtkMenus::on_bar_destroyed(GtkWidget* bar, gpointer data) {
    auto* menus = static_cast<GtkMenus*>(data);
    std::erase_if(menus->m_bars, [bar](const auto& entry) { return entry.second == bar; });
}

Status GtkMenus::set_window_bar(const std::string& window_label,
                                std::shared_ptr<NativeMenuItem> menu) {
    GtkWidget* window = m_loop.window_widget(window_label);
    if (!window) return make_error(kWindowNotFound);
    if (auto it = m_bars.find(window_label); it != m_bars.end()) gtk_widget_destroy(it->second);
    if (GtkNativeItem* native = native_of(menu)) {
        GtkWidget* bar = native->build_shell(true, window_label);
        GtkWidget* box = gtk_bin_get_child(GTK_BIN(window));
        gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
        gtk_box_reorder_child(GTK_BOX(box), bar, 0);
        gtk_widget_show(bar);
        m_bars[window_label] = bar;
        g_signal_connect(bar, "destroy", G_CALLBACK(on_bar_destroyed), this);
    }
    changed();
    return ok_status();
}

Status GtkMenus::popup(const std::string& window_label, std::shared_ptr<NativeMenuItem> menu,
                       std::optional<Point> at) {
    GtkWidget* window = m_loop.window_widget(window_label);
    if (!window) return make_error(kWindowNotFound);
    GdkWindow* surface = gtk_widget_get_window(window);
    if (!surface || !gtk_widget_get_visible(window)) return make_error("the window is not shown");
    GtkNativeItem* native = native_of(menu);
    if (!native) return make_error("not a menu of this window layer");
    GdkRectangle rect{0, 0, 1, 1};
    if (at) {
        const int scale = std::max(1, gtk_widget_get_scale_factor(window));
        rect.x = at->x / scale;
        rect.y = at->y / scale;
    } else {
        GdkDevice* pointer =
            gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(surface)));
        gdk_window_get_device_position(surface, pointer, &rect.x, &rect.y, nullptr);
    }
    GtkWidget* popup = native->build_shell(false, window_label);
    gtk_menu_attach_to_widget(GTK_MENU(popup), window, nullptr);
    g_signal_connect(popup, "deactivate", G_CALLBACK(on_popup_deactivate), nullptr);
    gtk_menu_popup_at_rect(GTK_MENU(popup), surface, &rect, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, nullptr);
    if (test_hooks::tracing(test_hooks::Trace::Menus)) {
        std::fprintf(stderr, "menu popup %s at %d,%d: %s\n", window_label.c_str(), rect.x, rect.y,
                     describe_shell(popup).c_str());
    }
    return ok_status();
}

void GtkMenus::perform(PredefinedItem item, const std::string& window_label,
                       const AboutMetadata& about) {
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
    default:
        break;
    }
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
        std::fprintf(stderr, "menu bar %s: %s\n", label.c_str(), describe_shell(bar).c_str());
    }
}

AcceleratorKey accelerator_key(GtkWidget* window, const std::string& window_label,
                               const GdkEventKey* event) {
    // The key without Shift, so "Shift+1" is 1 whatever the layout puts above it.
    guint keyval = event->keyval;
    GdkKeymap* keymap = gdk_keymap_get_for_display(gtk_widget_get_display(window));
    guint level0 = 0;
    if (gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode, GdkModifierType(0),
                                            event->group, &level0, nullptr, nullptr, nullptr)) {
        keyval = level0;
    }
    keyval = gdk_keyval_to_lower(keyval);
    std::uint32_t modifiers = 0;
    if (event->state & GDK_SHIFT_MASK) modifiers |= kModifierShift;
    if (event->state & GDK_CONTROL_MASK) modifiers |= kModifierControl;
    if (event->state & GDK_MOD1_MASK) modifiers |= kModifierAlt;
    if (event->state & (GDK_SUPER_MASK | GDK_META_MASK | GDK_MOD4_MASK))
        modifiers |= kModifierSuper;
    return AcceleratorKey{window_label, keyval, modifiers};
}

}  // namespace tc::gtk
