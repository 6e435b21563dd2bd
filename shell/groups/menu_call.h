// What the menu group's files share: the group's state beside the records, one call's view
// of the shell on the main thread, and the readers of a menu item's rid and kind. Private to
// shell/groups (the menu commands and the item property commands).
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/groups/builtin_groups.h"
#include "shell/groups/command_table.h"
#include "shell/groups/menu_model.h"

namespace tc::menu_detail {

using Record = std::shared_ptr<MenuItemRecord>;

// The shell's entry for the menus of one id: it does not keep them alive, so a menu that pages
// drop takes its accelerators along, and the entry leaves the registry at the next filing
// once all are gone. Pages may give two menus one id; each keeps working as a bar.
class RegisteredMenu final : public Menu {
public:
    RegisteredMenu(std::string id, std::vector<std::weak_ptr<MenuItemRecord>> menus)
        : m_id(std::move(id)), m_menus(std::move(menus)) {}
    const std::string& id() const override { return m_id; }
    bool translate_accelerator(const AcceleratorKey& key) override {
        for (const auto& weak : m_menus) {
            // Held while it acts: the action may drop the page's last reference.
            if (Record menu = weak.lock(); menu && menu->translate_accelerator(key)) return true;
        }
        return false;
    }
    bool expired() const override {
        return std::all_of(m_menus.begin(), m_menus.end(),
                           [](const auto& weak) { return weak.expired(); });
    }
    // The menus that are still there, and `menu`: the entry that replaces this one.
    std::shared_ptr<RegisteredMenu> with(const Record& menu) const {
        std::vector<std::weak_ptr<MenuItemRecord>> menus;
        for (const auto& weak : m_menus) {
            if (!weak.expired()) menus.push_back(weak);
        }
        menus.push_back(menu);
        return std::make_shared<RegisteredMenu>(m_id, std::move(menus));
    }

private:
    std::string m_id;
    std::vector<std::weak_ptr<MenuItemRecord>> m_menus;
};

// What the group keeps beside the records: the environment they share, the app menu and the
// window bars. Main thread only. Made by the group's set-up. The shell files the group's
// menus only weakly (`RegisteredMenu`), so they go with the pages and this state.
struct MenuShellState {
    std::shared_ptr<const MenuEnvironment> env;
    Record app_menu;
    // A window's own menu, and the menu its bar shows (its own, else the app menu).
    std::map<std::string, Record> window_menus;
    std::map<std::string, Record> shown;
    // The entries the group filed in the shell's menu registry, by id; the registry holds them.
    std::map<std::string, std::weak_ptr<RegisteredMenu>> filed;
};

inline MenuShellState& menu_state(const GroupHandle& app) { return *app.state<MenuShellState>(); }

// The calling page's resource table. Each look-up or filing takes the table's lock for itself
// alone: the rest of a menu command drives native menus and other modules' code, which must
// not run under it.
class PageTable {
public:
    explicit PageTable(SharedResourceTable table) : m_table(std::move(table)) {}
    // Runs `read`, a short look-up that calls nothing else, on the table under its lock.
    template <class Read>
    auto read(Read read) const {
        return read(std::as_const(*unwrap(m_table->lock())));
    }
    // The page's rid of `record`: the one it has, or a new one.
    ResourceId rid_for(const std::shared_ptr<MenuItemRecord>& record) const {
        auto table = unwrap(m_table->lock());
        if (auto id = table->id_of(record.get())) return *id;
        return table->add(record);
    }

private:
    SharedResourceTable m_table;
};

// One call's view of the shell, on the main thread.
struct MenuCall {
    const GroupHandle& app;
    PageTable table;
    MenuShellState& state;
    const std::string& window_label;
    const std::string& webview_label;
};

template <class Work>
CommandResult on_main(const GroupHandle& app, const Invoke& call, Work work) {
    return answer_on_main_thread(
        app, call,
        [app, window = call.window_label, webview = call.webview_label,
         work = std::move(work)]() -> CommandResult {
            auto view = app.find_webview(WebviewLabel{webview});
            if (!view) return reject(kWebviewNotFound);
            if (auto table = view->resources()->lock(); !table.ok()) return table.take_error();
            MenuCall ctx{app, PageTable(view->resources()), menu_state(app), window, webview};
            return work(ctx);
        });
}

inline Result<MenuItemKind> kind_argument(const Args& args, std::string_view name = "kind") {
    TC_ASSIGN_OR_RETURN(std::string text, args.get<std::string>(name));
    auto kind = parse_kind(text);
    if (!kind) return args.error(name, fmt::format("unknown menu item kind `{}`", text));
    return *kind;
}

// The record behind `rid`, which must be of kind `expected` when one is given.
inline Result<Record> lookup(const PageTable& table, ResourceId rid,
                             std::optional<MenuItemKind> expected) {
    auto resource = table.read([rid](const ResourceTable& held) { return held.get(rid); });
    if (!resource) return resource_missing_error(rid);
    auto record = std::dynamic_pointer_cast<MenuItemRecord>(resource);
    if (!record) return resource_kind_error(rid, *resource, "menu item");
    if (expected && record->kind() != *expected) {
        return make_error(fmt::format("resource id {} is a {}, not a {}", rid,
                                      kind_name(record->kind()), kind_name(*expected)));
    }
    return record;
}

// The target of a structure command: `rid` of kind `kind`.
struct Target {
    ResourceId rid = 0;
    MenuItemKind kind = MenuItemKind::Menu;
};

inline Result<Target> target_arguments(const Args& args) {
    TC_ASSIGN_OR_RETURN(ResourceId rid, args.get<std::uint32_t>("rid"));
    TC_ASSIGN_OR_RETURN(MenuItemKind kind, kind_argument(args));
    return Target{rid, kind};
}

// The item property commands (text, enabled and checked state, accelerator, icon).
CommandResult menu_text(const GroupHandle& app, Invoke& call);
CommandResult menu_set_text(const GroupHandle& app, Invoke& call);
CommandResult menu_is_enabled(const GroupHandle& app, Invoke& call);
CommandResult menu_set_enabled(const GroupHandle& app, Invoke& call);
CommandResult menu_is_checked(const GroupHandle& app, Invoke& call);
CommandResult menu_set_checked(const GroupHandle& app, Invoke& call);
CommandResult menu_set_accelerator(const GroupHandle& app, Invoke& call);
CommandResult menu_set_icon(const GroupHandle& app, Invoke& call);

}  // namespace tc::menu_detail
