#include <algorithm>

#include "shell/platform/gtk/glib_ptr.h"
#include "shell/platform/gtk/gtk_menu_icons.h"

namespace tc::gtk {

namespace {

// An Icon item's label and image inside its box, and the image's pixels (kept to paint again
// when the scale factor changes).
constexpr const char* kLabelKey = "tc-menu-item-label";
constexpr const char* kImageKey = "tc-menu-item-image";
constexpr const char* kIconKey = "tc-menu-item-icon";
// The menus' icon size, in logical pixels.
constexpr int kIconSize = 16;

using CairoSurfacePtr = HandlePtr<cairo_surface_t, cairo_surface_destroy>;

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
            ? add_ref(source.get())
            : GObjectPtr<GdkPixbuf>(gdk_pixbuf_scale_simple(source.get(), fit_width, fit_height,
                                                            GDK_INTERP_BILINEAR)));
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

// Moved to a monitor of another scale: the same pixels, painted for it.
void on_icon_scale_changed(GtkWidget* view, GParamSpec*, gpointer) {
    paint_icon(view, gtk_widget_get_scale_factor(view));
}

}  // namespace

// Set up as GtkMenuItem sets up its own label (text taken as it stands, the accelerator shown
// at the right).
GtkWidget* new_icon_menu_item(const std::string& text) {
    GtkWidget* widget = gtk_menu_item_new();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GtkWidget* view = gtk_image_new();
    GtkWidget* label = gtk_accel_label_new(text.c_str());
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
    connect_for_life(view, "notify::scale-factor", G_CALLBACK(on_icon_scale_changed));
    return widget;
}

GtkWidget* icon_item_label(GtkWidget* item) {
    return static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(item), kLabelKey));
}

GtkWidget* icon_item_image(GtkWidget* item) {
    return static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(item), kImageKey));
}

void show_menu_icon(GtkWidget* image, std::shared_ptr<const Image> icon, int scale) {
    keep_as_data(image, kIconKey, std::make_unique<std::shared_ptr<const Image>>(std::move(icon)));
    paint_icon(image, scale);
}

std::string describe_menu_icon(GtkWidget* item) {
    GtkWidget* view = icon_item_image(item);
    if (!view || !gtk_widget_get_visible(view) ||
        gtk_image_get_storage_type(GTK_IMAGE(view)) != GTK_IMAGE_SURFACE) {
        return {};
    }
    cairo_surface_t* surface = nullptr;
    g_object_get(view, "surface", &surface, nullptr);
    CairoSurfacePtr held(surface);
    if (!surface) return {};
    return "<icon " + std::to_string(cairo_image_surface_get_width(surface)) + "x" +
           std::to_string(cairo_image_surface_get_height(surface)) + ">";
}

}  // namespace tc::gtk
