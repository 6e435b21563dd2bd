// The window layer's queries: geometry, state and theme of GTK windows, their web views,
// and the monitors GDK knows. Main thread only. GDK speaks application pixels; answers
// are physical, so every length is multiplied by the scale factor it was measured under.
#include <algorithm>
#include <string_view>

#include "shell/platform/gtk/gtk_loop.h"
#include "support/ascii.h"

namespace tc::gtk {

namespace {

// Wayland (and any backend but X11) keeps windows from knowing where they are on screen.
bool display_has_global_positions() {
    // The answer is false when GTK has no default display open, as well as on any backend other
    // than X11.
    GdkDisplay* display = gdk_display_get_default();
    // Looked up by name at run time, so nothing here needs the X11 backend's headers;
    // g_type_from_name returns 0 when that type was never registered, and the check below then
    // fails.
    const GType x11 = g_type_from_name("GdkX11Display");
    return display && x11 != 0 && g_type_is_a(G_OBJECT_TYPE(display), x11);
}

Error no_global_positions() {
    return make_error(
        "the display server does not tell where windows are on the screen "
        "(Wayland has no global positions)");
}

// Multiplies each coordinate by the scale; for example, GDK's (100, 50) at scale 2 gives (200,
// 100). Negative values stay negative, since a window or monitor can lie left of or above the
// origin.
PhysicalPosition physical_position(int x, int y, int scale) { return {x * scale, y * scale}; }

// Negative lengths are clamped to 0 before scaling, so the unsigned cast never wraps; for example,
// a width of -5 at scale 2 gives 0, and 640 gives 1280.
PhysicalSize physical_size(int width, int height, int scale) {
    return {static_cast<std::uint32_t>(std::max(width, 0) * scale),
            static_cast<std::uint32_t>(std::max(height, 0) * scale)};
}

// Every length here is scaled by this monitor's own factor, not by the factor of any window on it.
// The name stays empty when GDK reports no model.
MonitorInfo monitor_info(GdkMonitor* monitor) {
    MonitorInfo info;
    if (const char* model = gdk_monitor_get_model(monitor)) info.name = model;
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(monitor, &geometry);
    GdkRectangle work{};
    // The work area can be smaller than the geometry, because GDK leaves out what the desktop
    // reserves for itself.
    gdk_monitor_get_workarea(monitor, &work);
    info.position = physical_position(geometry.x, geometry.y, scale);
    info.size = physical_size(geometry.width, geometry.height, scale);
    info.work_area_position = physical_position(work.x, work.y, scale);
    info.work_area_size = physical_size(work.width, work.height, scale);
    info.scale_factor = scale;
    return info;
}

bool theme_name_is_dark(std::string_view name) {
    // The suffix is compared without regard to ASCII case, so "Adwaita-dark" and "Foo:DARK" both
    // count as dark. A bare "dark" does not, because it is shorter than either suffix.
    for (std::string_view suffix : {"-dark", ":dark"}) {
        if (name.size() >= suffix.size() &&
            equal_ignoring_ascii_case(name.substr(name.size() - suffix.size()), suffix))
            return true;
    }
    return false;
}

}  // namespace

// The web view is found through the record's web view label and can come back null; the web view
// queries turn that into kWebviewNotFound.
Result<GtkEventLoop::WindowEntry> GtkEventLoop::window_entry(const std::string& label) const {
    auto it = m_windows.find(label);
    if (it == m_windows.end()) return make_error(kWindowNotFound);
    return WindowEntry{it->second.window, webview_widget(it->second.webview_label)};
}

Result<std::string> GtkEventLoop::window_title(const std::string& label) {
    TC_ASSIGN_OR_RETURN(WindowEntry entry, window_entry(label));
    const char* title = gtk_window_get_title(GTK_WINDOW(entry.window));
    // A window without a title gives an empty string rather than an error.
    return std::string(title ? title : "");
}

Result<double> GtkEventLoop::window_scale_factor(const std::string& label) {
    TC_ASSIGN_OR_RETURN(WindowEntry entry, window_entry(label));
    // GTK's scale factor is a whole number; it is returned as a double.
    return static_cast<double>(gtk_widget_get_scale_factor(entry.window));
}

// The label is checked before the backend, so an unknown window reports kWindowNotFound even on
// Wayland.
Result<PhysicalPosition> GtkEventLoop::window_position(const std::string& label, WindowArea area) {
    TC_ASSIGN_OR_RETURN(WindowEntry entry, window_entry(label));
    if (!display_has_global_positions()) return no_global_positions();
    GdkWindow* surface = gtk_widget_get_window(entry.window);
    if (!surface) return make_error("the window is not on the screen yet");
    const int scale = gtk_widget_get_scale_factor(entry.window);
    // Inner is the origin of the client area; Outer is the frame's corner, which includes any
    // decorations the window manager draws.
    if (area == WindowArea::Inner) {
        int x = 0, y = 0;
        gdk_window_get_origin(surface, &x, &y);
        return physical_position(x, y, scale);
    }
    GdkRectangle frame{};
    gdk_window_get_frame_extents(surface, &frame);
    return physical_position(frame.x, frame.y, scale);
}

// Sizes are known on every backend, so there is no global-position check here. Outer falls back to
// the client size while the window has no surface yet.
Result<PhysicalSize> GtkEventLoop::window_size(const std::string& label, WindowArea area) {
    TC_ASSIGN_OR_RETURN(WindowEntry entry, window_entry(label));
    const int scale = gtk_widget_get_scale_factor(entry.window);
    GdkWindow* surface = gtk_widget_get_window(entry.window);
    if (area == WindowArea::Outer && surface) {
        GdkRectangle frame{};
        gdk_window_get_frame_extents(surface, &frame);
        return physical_size(frame.width, frame.height, scale);
    }
    // The client area; before the window is on screen, the size it will open with.
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(entry.window), &width, &height);
    return physical_size(width, height, scale);
}

Result<bool> GtkEventLoop::window_flag(const std::string& label, WindowFlag flag) {
    TC_ASSIGN_OR_RETURN(WindowEntry entry, window_entry(label));
    GtkWindow* window = GTK_WINDOW(entry.window);
    GdkWindow* surface = gtk_widget_get_window(entry.window);
    // A window that is not yet realized has an empty state. Until then it reads as not fullscreen,
    // not minimized and not on top.
    const GdkWindowState state = surface ? gdk_window_get_state(surface) : GdkWindowState(0);
    switch (flag) {
    case WindowFlag::Fullscreen:
        return (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    case WindowFlag::Minimized:
        return (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    case WindowFlag::Maximized:
        return gtk_window_is_maximized(window) != FALSE;
    case WindowFlag::Focused:
        return gtk_window_is_active(window) != FALSE;
    case WindowFlag::Decorated:
        return gtk_window_get_decorated(window) != FALSE;
    case WindowFlag::Resizable:
        return gtk_window_get_resizable(window) != FALSE;
    // GTK offers maximising exactly when the window can be resized.
    case WindowFlag::Maximizable:
        return gtk_window_get_resizable(window) != FALSE;
    // Nothing in GTK 3 takes minimising away from a window.
    case WindowFlag::Minimizable:
        return true;
    case WindowFlag::Closable:
        return gtk_window_get_deletable(window) != FALSE;
    case WindowFlag::Visible:
        return gtk_widget_get_visible(entry.window) != FALSE;
    case WindowFlag::Enabled:
        return gtk_widget_get_sensitive(entry.window) != FALSE;
    case WindowFlag::AlwaysOnTop:
        return (state & GDK_WINDOW_STATE_ABOVE) != 0;
    }
    // Reached only when the flag holds a value that no case above covers.
    return false;
}

// The dark preference wins over the theme name. An unset or empty name gives no answer at all
// rather than "light".
Result<std::optional<std::string>> GtkEventLoop::window_theme(const std::string& label) {
    TC_ASSIGN_OR_RETURN(WindowEntry entry, window_entry(label));
    GtkSettings* settings = gtk_widget_get_settings(entry.window);
    if (!settings) return std::optional<std::string>();
    gboolean prefer_dark = FALSE;
    gchar* raw_name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                 &raw_name, nullptr);
    // Takes ownership of the string that g_object_get copied out, so it is freed on every return
    // below.
    GCharPtr name(raw_name);
    if (prefer_dark) return std::optional<std::string>("dark");
    if (!name || !*name) return std::optional<std::string>();
    return std::optional<std::string>(theme_name_is_dark(name.get()) ? "dark" : "light");
}

Result<std::optional<MonitorInfo>> GtkEventLoop::window_monitor(const std::string& label) {
    TC_ASSIGN_OR_RETURN(WindowEntry entry, window_entry(label));
    GdkWindow* surface = gtk_widget_get_window(entry.window);
    // There is no answer until the window has a surface, because GDK can place only realized
    // windows on a monitor.
    if (!surface) return std::optional<MonitorInfo>();
    GdkMonitor* monitor =
        gdk_display_get_monitor_at_window(gdk_window_get_display(surface), surface);
    if (!monitor) return std::optional<MonitorInfo>();
    return std::optional<MonitorInfo>(monitor_info(monitor));
}

std::optional<MonitorInfo> GtkEventLoop::primary_monitor() {
    GdkDisplay* display = gdk_display_get_default();
    // GDK may report no primary monitor; that case, like having no display, gives nullopt.
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor) return std::nullopt;
    return monitor_info(monitor);
}

std::vector<MonitorInfo> GtkEventLoop::available_monitors() {
    std::vector<MonitorInfo> monitors;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return monitors;
    const int count = gdk_display_get_n_monitors(display);
    // The list follows GDK's index order. Null monitors are skipped, so the result can be shorter
    // than the count.
    for (int i = 0; i < count; ++i) {
        if (GdkMonitor* monitor = gdk_display_get_monitor(display, i))
            monitors.push_back(monitor_info(monitor));
    }
    return monitors;
}

Result<PhysicalPosition> GtkEventLoop::cursor_position() {
    if (!display_has_global_positions()) {
        return make_error(
            "the display server does not tell where the pointer is on the screen "
            "(Wayland reports it only within the application's own windows)");
    }
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return make_error("there is no pointer on this display");
    GdkScreen* screen = nullptr;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, &screen, &x, &y);
    // The scale comes from the root window of the screen the pointer is on, or is 1 when GDK names
    // no screen.
    const int scale = screen ? gdk_window_get_scale_factor(gdk_screen_get_root_window(screen)) : 1;
    return physical_position(x, y, scale);
}

Result<PhysicalPosition> GtkEventLoop::webview_position(const std::string& window_label) {
    TC_ASSIGN_OR_RETURN(WindowEntry entry, window_entry(window_label));
    if (!entry.webview) return make_error(kWebviewNotFound);
    GtkWidget* view = GTK_WIDGET(entry.webview);
    int x = 0, y = 0;
    // The offset is measured from the window widget's origin, so anything packed above the view
    // moves it down. For example, 24 application pixels of bar at scale 2 give (0, 48).
    // Translation fails until both widgets have a place.
    if (!gtk_widget_translate_coordinates(view, entry.window, 0, 0, &x, &y)) {
        return make_error("the webview has no place in its window yet");
    }
    return physical_position(x, y, gtk_widget_get_scale_factor(view));
}

Result<PhysicalSize> GtkEventLoop::webview_size(const std::string& window_label) {
    TC_ASSIGN_OR_RETURN(WindowEntry entry, window_entry(window_label));
    if (!entry.webview) return make_error(kWebviewNotFound);
    GtkWidget* view = GTK_WIDGET(entry.webview);
    // These are the lengths GTK allotted to the view, so they read zero until the first layout and
    // exclude the bars and notices around it.
    return physical_size(gtk_widget_get_allocated_width(view),
                         gtk_widget_get_allocated_height(view), gtk_widget_get_scale_factor(view));
}

}  // namespace tc::gtk
