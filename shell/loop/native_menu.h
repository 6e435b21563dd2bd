// The native side of menus, free of toolkit types: one NativeMenuItem per menu item that the
// menu group keeps, and NativeMenus for what concerns windows (menu bars, context menus,
// the predefined items' own actions). The menu group owns the records and drives this seam;
// shell/platform/gtk implements it. Main thread only; no page input reaches it unchecked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/image.h"
#include "support/result.h"

namespace tc {

enum class MenuItemKind { Menu, Submenu, MenuItem, Check, Icon, Predefined };

enum class PredefinedItem {
    Separator,
    Copy,
    Cut,
    Paste,
    SelectAll,
    Undo,
    Redo,
    Minimize,
    Maximize,
    Fullscreen,
    Hide,
    HideOthers,
    ShowAll,
    CloseWindow,
    Quit,
    Services,
    About,
};

// Modifier bits of an accelerator and of AcceleratorKey::modifiers.
inline constexpr std::uint32_t kModifierShift = 1u << 0;
inline constexpr std::uint32_t kModifierControl = 1u << 1;
inline constexpr std::uint32_t kModifierAlt = 1u << 2;
inline constexpr std::uint32_t kModifierSuper = 1u << 3;

// A key combination: the X keysym of the key as typed without Shift (letters lower case)
// and the modifier bits above.
struct Accelerator {
    std::uint32_t keysym = 0;
    std::uint32_t modifiers = 0;
    bool operator==(const Accelerator&) const = default;
};

// What the About item's dialog shows.
struct AboutMetadata {
    std::string name;
    std::string version;
    std::string comments;
    std::string copyright;
    std::string website;
};

// What an item shows: shared by the menu group's records and the native items made from them.
struct MenuItemLook {
    MenuItemKind kind = MenuItemKind::MenuItem;
    // The page's id; the native side uses it only to name its widgets.
    std::string id;
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::optional<Accelerator> accelerator;
    PredefinedItem predefined = PredefinedItem::Separator;
    // Icon items: the image shown beside the text, or null for none. The item's own copy,
    // shared with its record, so the page closing the image it came from changes nothing.
    std::shared_ptr<const Image> icon;
};

struct NativeItemOptions : MenuItemLook {
    // Called when the user activates the item, with the label of the window it was shown on.
    std::function<void(const std::string& window_label)> on_activate;
};

class NativeMenuItem {
public:
    virtual ~NativeMenuItem() = default;
    virtual void set_text(const std::string& text) = 0;
    virtual void set_enabled(bool enabled) = 0;
    // Changes the state without counting as an activation.
    virtual void set_checked(bool checked) = 0;
    virtual void set_accelerator(const std::optional<Accelerator>& accelerator) = 0;
    // Icon items: replaces the shown image; null removes it.
    virtual void set_icon(std::shared_ptr<const Image> icon) = 0;
    // Menus and submenus: the children in the order of the records.
    virtual void insert(std::size_t position, std::shared_ptr<NativeMenuItem> child) = 0;
    virtual void remove(std::size_t position) = 0;
};

class NativeMenus {
public:
    virtual ~NativeMenus() = default;
    virtual std::shared_ptr<NativeMenuItem> make_item(NativeItemOptions options) = 0;
    // Shows `menu` (a Menu) as the bar at the top of window `window_label`; null removes it.
    virtual Status set_window_bar(const std::string& window_label,
                                  std::shared_ptr<NativeMenuItem> menu) = 0;
    // Shows `menu` (a Menu or Submenu) as a context menu of the window at `at` (physical
    // pixels of the window's client area), or at the pointer.
    struct Point {
        std::int32_t x = 0;
        std::int32_t y = 0;
    };
    virtual Status popup(const std::string& window_label, std::shared_ptr<NativeMenuItem> menu,
                         std::optional<Point> at) = 0;
    // What a predefined item does on its own, for the window it was activated in.
    virtual void perform(PredefinedItem item, const std::string& window_label,
                         const AboutMetadata& about) = 0;
};

}  // namespace tc
