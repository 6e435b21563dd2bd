// Menu items with an icon on GTK (internal to this folder): a plain GtkMenuItem whose child is a
// box of an image and an accelerator label. The image keeps the icon's pixels and paints them
// again for the scale factor of the monitor it is shown on.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "shell/loop/native_menu.h"

namespace tc::gtk {

// A new Icon item showing `text` (taken as it stands) and no icon yet.
GtkWidget* new_icon_menu_item(const std::string& text);

// The label and the image of an Icon item; null for any other item.
GtkWidget* icon_item_label(GtkWidget* item);
GtkWidget* icon_item_image(GtkWidget* item);

// Shows `icon` in `image` (an Icon item's) at `scale` device pixels per logical one; without
// one, or when it cannot be painted, the image is hidden.
void show_menu_icon(GtkWidget* image, std::shared_ptr<const Image> icon, int scale);

// "<icon WxH>": the device pixels of the icon an Icon item shows; empty when it shows none.
std::string describe_menu_icon(GtkWidget* item);

}  // namespace tc::gtk
