/*
 * Builds and maintains the tree of menu item records that a page creates, and keeps each record's
 * native menu item in step with it. Lookup tables give kind names and predefined items their text
 * and default accelerators. MenuItemRecord::make creates a record together with its native item
 * and routes native activations back through a weak callback. insert and remove_at keep m_children
 * and the native child list aligned index by index, and every structural check runs before any
 * change is made. Key presses reach translate_accelerator, which searches the enabled items of a
 * bar menu for a matching accelerator and activates the first one it finds.
 */
#include "shell/groups/menu_model.h"

#include <fmt/format.h>

#include <algorithm>

#include "shell/groups/image_resource.h"

namespace tc {

namespace {

// kind_name and parse_kind both walk kKindNames, so each is the inverse of the other.
struct KindName {
    MenuItemKind kind;
    const char* name;
};
constexpr KindName kKindNames[] = {
    {MenuItemKind::Menu, "Menu"},         {MenuItemKind::Submenu, "Submenu"},
    {MenuItemKind::MenuItem, "MenuItem"}, {MenuItemKind::Check, "Check"},
    {MenuItemKind::Icon, "Icon"},         {MenuItemKind::Predefined, "Predefined"},
};

// name is what parse_predefined matches, text is the default label, and an accelerator left as {}
// has keysym 0, which means none.
struct PredefinedEntry {
    PredefinedItem item;
    const char* name;
    const char* text;
    // "" for none; read with the page's own parser so both agree.
    Accelerator accelerator;
};
constexpr std::uint32_t kCtrl = kModifierControl;
const PredefinedEntry kPredefined[] = {
    {PredefinedItem::Separator, "Separator", "", {}},
    {PredefinedItem::Copy, "Copy", "Copy", {'c', kCtrl}},
    {PredefinedItem::Cut, "Cut", "Cut", {'x', kCtrl}},
    {PredefinedItem::Paste, "Paste", "Paste", {'v', kCtrl}},
    {PredefinedItem::SelectAll, "SelectAll", "Select All", {'a', kCtrl}},
    {PredefinedItem::Undo, "Undo", "Undo", {'z', kCtrl}},
    {PredefinedItem::Redo, "Redo", "Redo", {'z', kCtrl | kModifierShift}},
    {PredefinedItem::Minimize, "Minimize", "Minimize", {'m', kCtrl}},
    {PredefinedItem::Maximize, "Maximize", "Maximize", {}},
    {PredefinedItem::Fullscreen, "Fullscreen", "Toggle Full Screen", {0xffc8 /* F11 */, 0}},
    {PredefinedItem::Hide, "Hide", "Hide", {}},
    {PredefinedItem::HideOthers, "HideOthers", "Hide Others", {}},
    {PredefinedItem::ShowAll, "ShowAll", "Show All", {}},
    {PredefinedItem::CloseWindow, "CloseWindow", "Close Window", {'w', kCtrl}},
    {PredefinedItem::Quit, "Quit", "Quit", {'q', kCtrl}},
    {PredefinedItem::Services, "Services", "Services", {}},
    {PredefinedItem::About, "About", "About", {}},
};

// Linear search; an item missing from the table falls back to the first entry, Separator, which
// has empty text and no accelerator.
const PredefinedEntry& entry_of(PredefinedItem item) {
    for (const auto& entry : kPredefined) {
        if (entry.item == item) return entry;
    }
    return kPredefined[0];
}

// The editing items leave their keys to the web view, which does the same and also serves
// the page's own key handlers and text fields.
bool leaves_key_to_webview(PredefinedItem item) {
    switch (item) {
    case PredefinedItem::Copy:
    case PredefinedItem::Cut:
    case PredefinedItem::Paste:
    case PredefinedItem::SelectAll:
    case PredefinedItem::Undo:
    case PredefinedItem::Redo:
        return true;
    default:
        return false;
    }
}

}  // namespace

// Returns an empty view for a kind missing from the table.
std::string_view kind_name(MenuItemKind kind) {
    for (const auto& k : kKindNames) {
        if (k.kind == kind) return k.name;
    }
    return "";
}

// The match is exact and case-sensitive: "check" yields nullopt, while "Check" yields Check.
std::optional<MenuItemKind> parse_kind(std::string_view name) {
    for (const auto& k : kKindNames) {
        if (name == k.name) return k.kind;
    }
    return std::nullopt;
}

// For example, Predefined has Text but not Enabled, Checked, Accelerator or Icon, and Menu has
// none of the five properties.
bool has_property(MenuItemKind kind, ItemProperty property) {
    using K = MenuItemKind;
    switch (property) {
    case ItemProperty::Text:
        return kind != K::Menu;
    case ItemProperty::Enabled:
        return kind == K::Submenu || kind == K::MenuItem || kind == K::Check || kind == K::Icon;
    case ItemProperty::Checked:
        return kind == K::Check;
    case ItemProperty::Accelerator:
        return kind == K::MenuItem || kind == K::Check || kind == K::Icon;
    case ItemProperty::Icon:
        return kind == K::Icon;
    }
    // Reached only for a value outside the enumerators.
    return false;
}

// About is skipped, so the string "About" yields nullopt; About must come as an object that
// carries its metadata.
std::optional<PredefinedItem> parse_predefined(std::string_view name) {
    for (const auto& entry : kPredefined) {
        if (entry.item != PredefinedItem::About && name == entry.name) return entry.item;
    }
    return std::nullopt;
}

std::string predefined_text(PredefinedItem item, const AboutMetadata& about) {
    // With about.name "Viewer" the text is "About Viewer"; with an empty name it is "About".
    if (item == PredefinedItem::About) return about.name.empty() ? "About" : "About " + about.name;
    return entry_of(item).text;
}

std::optional<Accelerator> predefined_accelerator(PredefinedItem item) {
    const Accelerator& accelerator = entry_of(item).accelerator;
    // Entries written {} (Maximize, Hide, Services, About...) have keysym 0 and yield nullopt.
    if (accelerator.keysym == 0) return std::nullopt;
    return accelerator;
}

Result<std::shared_ptr<const Image>> icon_from_table(const ResourceTable& table, ResourceId rid) {
    // A missing rid or a non-image resource returns the table's error unchanged; otherwise a
    // separate const Image is built from the resource's pixels.
    TC_ASSIGN_OR_RETURN(std::shared_ptr<ImageResource> image, table.get_as<ImageResource>(rid));
    return std::make_shared<const Image>(image->image());
}

Result<std::shared_ptr<MenuItemRecord>> MenuItemRecord::make(
    MenuItemSpec spec, std::shared_ptr<const MenuEnvironment> env) {
    // An empty natives function and one that returns null are both refused before anything is
    // created.
    NativeMenus* natives = env->natives ? env->natives() : nullptr;
    if (!natives) return make_error("menus are not available: the window layer is gone");
    // Plain new is used because the constructor is private, and make_shared could not reach it.
    std::shared_ptr<MenuItemRecord> record(new MenuItemRecord(std::move(spec), std::move(env)));
    NativeItemOptions options;
    // Copies only the MenuItemLook part of the spec into the options, so the native item starts
    // with the same look as the record.
    static_cast<MenuItemLook&>(options) = record->m_spec;
    // The native item lives as long as its widgets, which may outlast the record.
    std::weak_ptr<MenuItemRecord> weak = record;
    // The capture is weak because the native item owns this callback and the record owns the
    // native item; once the record is gone, an activation does nothing.
    options.on_activate = [weak](const std::string& window_label) {
        if (auto item = weak.lock()) item->activate(window_label);
    };
    record->m_native = natives->make_item(std::move(options));
    return record;
}

MenuItemRecord::~MenuItemRecord() {
    // Runs the callback set by on_release, if one was set.
    if (m_release) m_release();
}

void MenuItemRecord::set_text(std::string text) {
    // Each setter stores the value in m_spec first and then pushes the stored value to the native
    // item, so the getters and the widget agree.
    m_spec.text = std::move(text);
    m_native->set_text(m_spec.text);
}

void MenuItemRecord::set_enabled(bool enabled) {
    m_spec.enabled = enabled;
    m_native->set_enabled(enabled);
}

void MenuItemRecord::set_checked(bool checked) {
    m_spec.checked = checked;
    m_native->set_checked(checked);
}

void MenuItemRecord::set_accelerator(std::optional<Accelerator> accelerator) {
    m_spec.accelerator = accelerator;
    m_native->set_accelerator(accelerator);
}

void MenuItemRecord::set_icon(std::shared_ptr<const Image> icon) {
    m_spec.icon = std::move(icon);
    m_native->set_icon(m_spec.icon);
}

bool MenuItemRecord::contains(const MenuItemRecord& item) const {
    // A record counts as containing itself, which lets insert refuse both self-insertion and
    // deeper cycles with one call.
    if (this == &item) return true;
    return std::any_of(m_children.begin(), m_children.end(),
                       [&](const auto& child) { return child->contains(item); });
}

Status MenuItemRecord::insert(std::size_t position,
                              const std::vector<std::shared_ptr<MenuItemRecord>>& items) {
    // The first loop below only validates; nothing changes until every item passes, so a refused
    // call leaves the children, the native menu and the parent links untouched.
    if (!is_container())
        return make_error(fmt::format("a {} holds no items", tc::kind_name(kind())));
    // A position equal to the size appends: with 3 children, position 3 is accepted and 4 is
    // refused.
    if (position > m_children.size()) {
        return make_error(fmt::format("position {} is out of range for a menu of {} items",
                                      position, m_children.size()));
    }
    for (const auto& item : items) {
        if (item->kind() == MenuItemKind::Menu) {
            return make_error(fmt::format(
                "menu `{}` is a Menu and cannot be an item of another menu", item->id()));
        }
        if (item->contains(*this)) {
            return make_error(fmt::format(
                "submenu `{}` cannot be added into itself or into one of its own submenus",
                item->id()));
        }
        // One parent at a time, as for the native widgets: a submenu shared between menus
        // would make every walk of the tree grow with each level it is shared on.
        if (item->is_container()) {
            if (auto parent = item->m_parent.lock()) {
                return make_error(
                    fmt::format("submenu `{}` is already in menu `{}`; remove it from there first",
                                item->id(), parent->id()));
            }
            // Only containers are counted, so the same plain item may appear twice in one call.
            const auto same = std::count(items.begin(), items.end(), item);
            if (same > 1)
                return make_error(fmt::format("submenu `{}` is given more than once", item->id()));
        }
    }
    for (const auto& item : items) {
        // position advances after each item, so the items keep their given order: inserting [a, b]
        // at 1 into [x, y] gives [x, a, b, y], and the native item receives the same index each
        // time.
        m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(position), item);
        m_native->insert(position, item->m_native);
        // Only containers record a parent; plain items may sit in several menus at once.
        if (item->is_container()) item->m_parent = weak_from_this();
        ++position;
    }
    return ok_status();
}

Status MenuItemRecord::remove(const MenuItemRecord& item) {
    if (!is_container())
        return make_error(fmt::format("a {} holds no items", tc::kind_name(kind())));
    // Matches by address, not id, so two items that share an id are told apart; only direct
    // children are searched.
    auto it = std::find_if(m_children.begin(), m_children.end(),
                           [&](const auto& child) { return child.get() == &item; });
    if (it == m_children.end())
        return make_error(fmt::format("item `{}` is not in this menu", item.id()));
    remove_at(static_cast<std::size_t>(it - m_children.begin()));
    return ok_status();
}

std::shared_ptr<MenuItemRecord> MenuItemRecord::remove_at(std::size_t position) {
    // An out-of-range position yields null instead of an error.
    if (position >= m_children.size()) return nullptr;
    auto item = m_children[position];
    m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(position));
    m_native->remove(position);
    // Clearing the parent lets the submenu be inserted into another menu afterwards.
    if (item->is_container()) item->m_parent.reset();
    return item;
}

std::shared_ptr<MenuItemRecord> MenuItemRecord::find(std::string_view id) const {
    // Pre-order search: a child's own id is checked before its descendants, and the whole subtree
    // of an earlier child is searched before any later sibling.
    for (const auto& child : m_children) {
        if (child->id() == id) return child;
        if (auto found = child->find(id)) return found;
    }
    return nullptr;
}

void MenuItemRecord::activate(const std::string& window_label) {
    if (!m_spec.enabled) return;
    switch (kind()) {
    case MenuItemKind::Menu:
    case MenuItemKind::Submenu:
        return;
    case MenuItemKind::Check:
        // set_checked updates the native check mark before the event is raised, so a listener
        // reading checked() sees the new state.
        set_checked(!m_spec.checked);
        break;
    case MenuItemKind::Predefined:
        // A predefined item never raises a menu event; if the window layer is gone, activating it
        // does nothing.
        if (NativeMenus* natives = m_env->natives ? m_env->natives() : nullptr) {
            natives->perform(m_spec.predefined, window_label, m_spec.about);
        }
        return;
    default:
        break;
    }
    if (m_env->raise) m_env->raise(m_spec.id);
}

void MenuItemRecord::shown_in(const std::string& window_label, bool shown) {
    // A set, so showing the menu twice in one window records the window once, and a single hide
    // removes it.
    if (shown) {
        m_bar_windows.insert(window_label);
    } else {
        m_bar_windows.erase(window_label);
    }
}

MenuItemRecord* MenuItemRecord::find_accelerated(const AcceleratorKey& key) {
    for (const auto& child : m_children) {
        // Skipping a disabled submenu also hides every accelerator below it.
        if (!child->enabled()) continue;
        if (child->is_container()) {
            if (auto* found = child->find_accelerated(key)) return found;
            continue;
        }
        const auto& accelerator = child->accelerator();
        // keysym and modifiers must both match exactly: Ctrl+Shift+Z does not match an item set to
        // Ctrl+Z. The first match in depth-first order wins.
        if (accelerator && accelerator->keysym == key.keyval &&
            accelerator->modifiers == key.modifiers) {
            return child.get();
        }
    }
    return nullptr;
}

bool MenuItemRecord::translate_accelerator(const AcceleratorKey& key) {
    // Only a Menu shown as the bar of the key's window takes keys; submenus and plain items always
    // return false.
    if (kind() != MenuItemKind::Menu || !m_bar_windows.contains(key.window_label)) return false;
    MenuItemRecord* item = find_accelerated(key);
    if (!item) return false;
    // For Ctrl+C on a Copy item this returns false, so the key is not consumed here.
    if (item->kind() == MenuItemKind::Predefined && leaves_key_to_webview(item->m_spec.predefined))
        return false;
    // Held while it acts: the action may drop the page's last reference.
    auto keep = item->shared_from_this();
    keep->activate(key.window_label);
    return true;
}

}  // namespace tc
