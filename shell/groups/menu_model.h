// The menu group's records: one MenuItemRecord per menu item a page made, held by rid in the
// page's resource table, nested in menus and submenus, each with its native counterpart that
// every change keeps in step. Structure operations check everything first (kinds, positions,
// cycles), so a refused call changes neither the records nor the native menus.
// Main thread only (the menu group's bodies and the window layer's callbacks run there).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shell/loop/native_menu.h"
#include "shell/loop/window_layer.h"
#include "shell/state/resource_table.h"
#include "support/result.h"

namespace tc {

std::string_view kind_name(MenuItemKind kind);
std::optional<MenuItemKind> parse_kind(std::string_view name);

// The properties an item may have, and which kinds have each: the options a new item reads
// and the property commands follow the same rule.
enum class ItemProperty { Text, Enabled, Checked, Accelerator, Icon };
bool has_property(MenuItemKind kind, ItemProperty property);
// The names of the predefined items; About is given as an object ({"About": {...}}).
std::optional<PredefinedItem> parse_predefined(std::string_view name);
// The text a predefined item shows unless the page gives one ("About <name>" for About).
std::string predefined_text(PredefinedItem item, const AboutMetadata& about);
// The accelerator a predefined item comes with, if any (Ctrl+C for Copy, Ctrl+Q for Quit...).
std::optional<Accelerator> predefined_accelerator(PredefinedItem item);

// What the records need from the running shell; shared by every record.
struct MenuEnvironment {
    // The native side, or null when the window layer is gone.
    std::function<NativeMenus*()> natives;
    // Delivers the menu event of an activated item (its id).
    std::function<void(const std::string& id)> raise;
};

struct MenuItemSpec : MenuItemLook {
    AboutMetadata about;
};

// The icon that rid `rid` gives: a copy of the pixels of an image in `table` (the page's own;
// the menu item keeps the copy). Refused with the table's texts when `rid` names nothing or
// something other than an image.
Result<std::shared_ptr<const Image>> icon_from_table(const ResourceTable& table, ResourceId rid);

class MenuItemRecord final : public Resource, public std::enable_shared_from_this<MenuItemRecord> {
public:
    // Makes the record and its native counterpart; fails when the window layer is gone.
    static Result<std::shared_ptr<MenuItemRecord>> make(MenuItemSpec spec,
                                                        std::shared_ptr<const MenuEnvironment> env);
    ~MenuItemRecord() override;

    MenuItemKind kind() const { return m_spec.kind; }
    const char* kind_name() const override { return "menu item"; }
    const std::string& id() const { return m_spec.id; }
    const std::string& text() const { return m_spec.text; }
    bool enabled() const { return m_spec.enabled; }
    bool checked() const { return m_spec.checked; }
    const std::optional<Accelerator>& accelerator() const { return m_spec.accelerator; }
    const std::shared_ptr<const Image>& icon() const { return m_spec.icon; }
    bool is_container() const {
        return kind() == MenuItemKind::Menu || kind() == MenuItemKind::Submenu;
    }
    const std::vector<std::shared_ptr<MenuItemRecord>>& children() const { return m_children; }
    const std::shared_ptr<NativeMenuItem>& native() const { return m_native; }

    void set_text(std::string text);
    void set_enabled(bool enabled);
    void set_checked(bool checked);
    void set_accelerator(std::optional<Accelerator> accelerator);
    // Icon items only (the menu group checks the kind); null removes the icon.
    void set_icon(std::shared_ptr<const Image> icon);

    // Containers only. Inserts `items` in order at `position` (0..size). Refused without any
    // change: a position past the end, a Menu among the items, an item that is this
    // container or holds it (a cycle), a submenu that is already in a menu or is given
    // twice. So menus and submenus form trees, and every walk of one is linear in its size;
    // plain items may appear in several menus.
    Status insert(std::size_t position, const std::vector<std::shared_ptr<MenuItemRecord>>& items);
    // Removes the first occurrence of `item`; refused when it is not a direct child.
    Status remove(const MenuItemRecord& item);
    // Removes and returns the child at `position`; null when there is none.
    std::shared_ptr<MenuItemRecord> remove_at(std::size_t position);
    // The first item with `id` below this container, depth first; null when there is none.
    std::shared_ptr<MenuItemRecord> find(std::string_view id) const;
    // Whether `item` is this record or sits anywhere below it.
    bool contains(const MenuItemRecord& item) const;

    // The user chose the item in window `window_label`: a Check flips first; a predefined
    // item acts on its own; any other raises its menu event. Disabled items do nothing.
    void activate(const std::string& window_label);

    // Menus shown as a window's bar: the windows that show it; accelerators work there.
    void shown_in(const std::string& window_label, bool shown);
    // True when one of the menu's accelerators took the key (a Menu shown in the key's
    // window only).
    bool translate_accelerator(const AcceleratorKey& key);

    // Called when the record goes (a channel filed for its id is dropped then).
    void on_release(std::function<void()> release) { m_release = std::move(release); }

private:
    MenuItemRecord(MenuItemSpec spec, std::shared_ptr<const MenuEnvironment> env)
        : m_spec(std::move(spec)), m_env(std::move(env)) {}
    MenuItemRecord* find_accelerated(const AcceleratorKey& key);

    MenuItemSpec m_spec;
    std::shared_ptr<const MenuEnvironment> m_env;
    std::shared_ptr<NativeMenuItem> m_native;
    std::vector<std::shared_ptr<MenuItemRecord>> m_children;
    // Submenus: the menu that holds this one, if any (one at most).
    std::weak_ptr<MenuItemRecord> m_parent;
    std::set<std::string> m_bar_windows;
    std::function<void()> m_release;
};

}  // namespace tc
