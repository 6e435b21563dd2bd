#include "shell/platform/gtk/widget_trace.h"

#include <cstdio>

#include "runtime/stop.h"
#include "shell/platform/gtk/glib_ptr.h"

namespace tc::gtk {

namespace {

// Owned by the button's "size-allocate" handler; its "map" handler goes with it.
struct Place {
    std::string owner;
    std::string name;
    int x = -1;
    int y = -1;
    SignalConnection mapped{};
};

void report(GtkWidget* button, Place* place) {
    call_without_unwinding([&] {
        if (!gtk_widget_get_visible(button)) return;
        GtkWidget* window = gtk_widget_get_toplevel(button);
        int x = 0, y = 0;
        if (!gtk_widget_translate_coordinates(
                button, window, gtk_widget_get_allocated_width(button) / 2,
                gtk_widget_get_allocated_height(button) / 2, &x, &y)) {
            return;
        }
        // A first allocation may come before the button's container has its place.
        if (x < 0 || y < 0 || x >= gtk_widget_get_allocated_width(window) ||
            y >= gtk_widget_get_allocated_height(window) || (x == place->x && y == place->y)) {
            return;
        }
        place->x = x;
        place->y = y;
        std::fprintf(stderr, "%s: %s at %d,%d\n", place->owner.c_str(), place->name.c_str(), x, y);
    });
}

void on_allocated(GtkWidget* button, GdkRectangle*, gpointer place) {
    report(button, static_cast<Place*>(place));
}

// A widget shown again is laid out before it is realized, when its place cannot be read yet.
void on_mapped(GtkWidget* button, gpointer place) { report(button, static_cast<Place*>(place)); }

}  // namespace

void trace_button_place(GtkWidget* button, std::string owner, std::string name) {
    Place* place =
        connect_owning(button, "size-allocate", G_CALLBACK(on_allocated),
                       std::make_unique<Place>(Place{std::move(owner), std::move(name)}));
    place->mapped = connect_signal(button, "map", G_CALLBACK(on_mapped), place, G_CONNECT_AFTER);
}

}  // namespace tc::gtk
