// The menu group: pages make menu items (held by rid in their web view's resource table),
// nest them, show menus as window bars or context menus, and hear activations on the
// channel given to `new`. Every body works on the main thread, where the records, the native
// menus and the window bars live.
#include <fmt/format.h>

#include <atomic>

#include "config/package_info.h"
#include "shell/bridge/bridge.h"
#include "shell/groups/builtin_groups.h"
#include "shell/groups/command_table.h"
#include "shell/groups/menu_accelerator.h"
#include "shell/groups/menu_call.h"
#include "shell/groups/menu_options.h"

namespace tc {

using namespace menu_detail;

namespace {

// Describes an item to the page as [rid, id, kind name]. rid_for gives the record a rid in the
// calling page's table if it has none yet, so listing a menu can add rids for its children.
JsonValue description(const PageTable& table, const Record& record) {
    return JsonValue::array(
        {table.rid_for(record), record->id(), std::string(kind_name(record->kind()))});
}

// Ids come from one counter shared by all pages for the life of the process: "menu-item-1",
// "menu-item-2", and so on. The atomic increment keeps two callers from getting the same number.
std::string fresh_id() {
    static std::atomic<std::uint64_t> next{1};
    return fmt::format("menu-item-{}", next++);
}

// Makes the records of `plan` (or finds the referenced one). New records go to `made`; they
// reach the page's table only once the whole call has succeeded.
Result<Record> realize(const MenuCall& ctx, const ItemPlan& plan, std::vector<Record>& made) {
    // A reference to an existing item is looked up, its kind is checked, and it is returned as it
    // is. It is not added to `made`, so adopt neither binds it to a channel nor files it again.
    if (plan.ref) return lookup(ctx.table, plan.ref->rid, plan.ref->kind);
    MenuItemSpec spec = plan.spec;
    // An icon is an image the page made (plugin:image|new and the like) in the same table.
    if (plan.icon) {
        // The icon is read under the table's lock, and an icon that cannot be read fails the whole
        // call.
        TC_ASSIGN_OR_RETURN(spec.icon, ctx.table.read([&](const ResourceTable& table) {
            return icon_from_table(table, *plan.icon);
        }));
    }
    // Without a page-given id, the item gets a fresh one.
    if (!plan.id_given) spec.id = fresh_id();
    if (spec.kind == MenuItemKind::Predefined) {
        // The About item takes the package's name and version wherever the page left them empty.
        if (spec.predefined == PredefinedItem::About) {
            const PackageInfo& package = ctx.app.package_info();
            if (spec.about.name.empty()) spec.about.name = package.name;
            if (spec.about.version.empty()) spec.about.version = package.version.to_string();
        }
        // A predefined item takes its standard text unless the page gave one.
        if (!plan.text_given) spec.text = predefined_text(spec.predefined, spec.about);
        // The accelerator always comes from the predefined item, replacing any the page gave.
        spec.accelerator = predefined_accelerator(spec.predefined);
    }
    std::vector<Record> children;
    // Children are built depth first, before their parent, so `made` lists every record after all
    // of its descendants.
    for (const ItemPlan& child : plan.items) {
        TC_ASSIGN_OR_RETURN(Record record, realize(ctx, child, made));
        children.push_back(std::move(record));
    }
    // Each record shares the group's environment, through which it reaches the native menus and
    // raises events.
    TC_ASSIGN_OR_RETURN(Record record, MenuItemRecord::make(std::move(spec), ctx.state.env));
    made.push_back(record);
    // Children go in at index 0 in plan order, and an insert failure fails the whole call.
    if (!children.empty()) TC_TRY(record->insert(0, children));
    return record;
}

bool same_channel(const PageChannel& a, const PageChannel& b) {
    // Two channels are the same when they have the same web view label and channel id; nothing
    // else is compared.
    return a.webview_label == b.webview_label && a.id == b.id;
}

// Files `menu` with the shell, beside the menus of its id still there.
void file_menu(const MenuCall& ctx, const Record& menu) {
    auto& filed = ctx.state.filed;
    // Dead entries are pruned first, so `filed` does not grow with menus that pages have dropped.
    std::erase_if(filed, [](const auto& entry) { return entry.second.expired(); });
    std::shared_ptr<RegisteredMenu> entry;
    // If an entry for this id is still registered, it is replaced by one that holds its live menus
    // plus this one, so two menus with one id both keep answering accelerators.
    if (auto it = filed.find(menu->id()); it != filed.end()) {
        if (auto earlier = it->second.lock()) entry = earlier->with(menu);
    }
    if (!entry) entry = RegisteredMenu(menu->id(), {}).with(menu);
    // The group keeps only a weak pointer; the entry stays alive only as long as the shell's
    // registry holds it.
    filed[menu->id()] = entry;
    // What left the registry goes here, after the registry's lock.
    std::vector<std::shared_ptr<Menu>> left = ctx.app.file_menu(std::move(entry));
}

// Gives the new records rids, files their channel and files the new menus with the shell.
void adopt(const MenuCall& ctx, const std::vector<Record>& made,
           const std::optional<PageChannel>& channel) {
    // The shared pointer to the channel table is copied so that release callbacks can still reach
    // it after this call.
    auto channels = ctx.app.state<MenuChannels>()->channels;
    for (const Record& record : made) {
        // Every made record gets a rid here; the rid value itself is not needed.
        ctx.table.rid_for(record);
        if (channel) {
            // If this id is already bound, by this page or another, it is re-bound to this
            // channel.
            unwrap(channels->lock())->insert_or_assign(record->id(), *channel);
            // On release, the entry is erased only while it still names this record's channel, so
            // a later record with the same id on another channel keeps its binding.
            record->on_release([channels, id = record->id(), filed = *channel] {
                auto table = unwrap(channels->lock());
                auto it = table->find(id);
                if (it != table->end() && same_channel(it->second, filed)) table->erase(it);
            });
        }
        // Only Menu-kind records go to the shell's registry.
        if (record->kind() == MenuItemKind::Menu) file_menu(ctx, record);
    }
}

std::optional<PageChannel> channel_of(const GroupHandle& app, const std::string& id) {
    // The channel is copied out under the lock, so the caller sends on it after the lock is
    // released.
    auto table = unwrap(app.state<MenuChannels>()->channels->lock());
    auto it = table->find(id);
    if (it == table->end()) return std::nullopt;
    return it->second;
}

// Shows in window `label` its own menu, else the app menu, else no bar.
Status refresh_bar(const MenuCall& ctx, const std::string& label) {
    Record desired;
    if (auto own = ctx.state.window_menus.find(label); own != ctx.state.window_menus.end()) {
        desired = own->second;
    } else {
        desired = ctx.state.app_menu;
    }
    Record current;
    if (auto it = ctx.state.shown.find(label); it != ctx.state.shown.end()) current = it->second;
    // When the bar already shows the desired menu (or both are empty), no native call is made.
    if (current == desired) return ok_status();
    NativeMenus* natives = ctx.state.env->natives();
    if (!natives) return make_error("menus are not available: the window layer is gone");
    // The native bar is set first. The shown flags and the `shown` map change only after that
    // succeeds, so a failure leaves the group's state matching what the window shows.
    TC_TRY(natives->set_window_bar(label, desired ? desired->native() : nullptr));
    if (current) current->shown_in(label, false);
    if (desired) {
        desired->shown_in(label, true);
        ctx.state.shown[label] = desired;
    } else {
        ctx.state.shown.erase(label);
    }
    return ok_status();
}

JsonValue menu_pair(const PageTable& table, const Record& menu) {
    // No menu, such as when there was no earlier app menu, answers null.
    if (!menu) return nullptr;
    return JsonValue::array({table.rid_for(menu), menu->id()});
}

// --- commands -------------------------------------------------------------------------

CommandResult menu_new(const GroupHandle& app, Invoke& call) {
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    TC_ASSIGN_OR_RETURN(MenuItemKind kind, kind_argument(args));
    // Options are parsed on the calling thread, before the main-thread hop, and errors are
    // reported against "options".
    auto plan = read_item_options(kind, args.find("options"));
    if (!plan.ok()) return args.error("options", plan.error().message);
    TC_ASSIGN_OR_RETURN(std::optional<std::uint32_t> handler,
                        args.get_optional<std::uint32_t>("handler"));
    std::optional<PageChannel> channel;
    // The channel is bound to the calling web view and its document, with the page's handler
    // number as its id.
    if (handler)
        channel = PageChannel(app, ChannelOwner{call.webview_label, call.document}, *handler);
    return on_main(app, call,
                   [plan = std::move(plan).value(), channel](const MenuCall& ctx) -> CommandResult {
                       std::vector<Record> made;
                       TC_ASSIGN_OR_RETURN(Record record, realize(ctx, plan, made));
                       adopt(ctx, made, channel);
                       // Answers [rid, id] of the top record; its descendants already got rids in
                       // adopt.
                       return JsonValue::array({ctx.table.rid_for(record), record->id()});
                   });
}

enum class Where { Append, Prepend, At };

CommandResult add_items(const GroupHandle& app, Invoke& call, Where where) {
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    TC_ASSIGN_OR_RETURN(Target target, target_arguments(args));
    TC_ASSIGN_OR_RETURN(JsonValue items_value, args.get<JsonValue>("items"));
    auto items = read_item_entries(items_value);
    if (!items.ok()) return args.error("items", items.error().message);
    // Only insert reads a position; append and prepend compute their index on the main thread.
    std::uint64_t position = 0;
    if (where == Where::At) {
        TC_ASSIGN_OR_RETURN(std::uint64_t given, args.get<std::uint64_t>("position"));
        position = given;
    }
    return on_main(
        app, call,
        [target, items = std::move(items).value(), where,
         position](const MenuCall& ctx) -> CommandResult {
            TC_ASSIGN_OR_RETURN(Record menu, lookup(ctx.table, target.rid, target.kind));
            if (!menu->is_container())
                return reject(fmt::format("a {} holds no items", kind_name(menu->kind())));
            std::vector<Record> made;
            std::vector<Record> records;
            for (const ItemPlan& plan : items) {
                TC_ASSIGN_OR_RETURN(Record record, realize(ctx, plan, made));
                records.push_back(std::move(record));
            }
            // Append uses the child count at the moment the body runs on the main thread.
            const std::size_t at = where == Where::Append    ? menu->children().size()
                                   : where == Where::Prepend ? 0
                                                             : static_cast<std::size_t>(position);
            // The insert runs before adopt, so if it fails the new records get no rids and no
            // channel.
            TC_TRY(menu->insert(at, records));
            // Items made here hear through the channel of the menu they join, if it has one.
            adopt(ctx, made, channel_of(ctx.app, menu->id()));
            return JsonValue(nullptr);
        });
}

CommandResult menu_append(const GroupHandle& app, Invoke& call) {
    return add_items(app, call, Where::Append);
}
CommandResult menu_prepend(const GroupHandle& app, Invoke& call) {
    return add_items(app, call, Where::Prepend);
}
CommandResult menu_insert(const GroupHandle& app, Invoke& call) {
    return add_items(app, call, Where::At);
}

CommandResult menu_remove(const GroupHandle& app, Invoke& call) {
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    TC_ASSIGN_OR_RETURN(Target target, target_arguments(args));
    TC_ASSIGN_OR_RETURN(JsonValue item_value, args.get<JsonValue>("item"));
    auto item = read_item_ref(item_value);
    if (!item.ok()) return args.error("item", item.error().message);
    return on_main(app, call, [target, item = item.value()](const MenuCall& ctx) -> CommandResult {
        TC_ASSIGN_OR_RETURN(Record menu, lookup(ctx.table, target.rid, target.kind));
        // The item is looked up by its own rid and kind in the same table. Whether it is a child
        // of `menu` is left to remove, and remove's error becomes the answer.
        TC_ASSIGN_OR_RETURN(Record removed, lookup(ctx.table, item.rid, item.kind));
        TC_TRY(menu->remove(*removed));
        return JsonValue(nullptr);
    });
}

CommandResult menu_remove_at(const GroupHandle& app, Invoke& call) {
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    TC_ASSIGN_OR_RETURN(Target target, target_arguments(args));
    TC_ASSIGN_OR_RETURN(std::uint64_t position, args.get<std::uint64_t>("position"));
    return on_main(app, call, [target, position](const MenuCall& ctx) -> CommandResult {
        TC_ASSIGN_OR_RETURN(Record menu, lookup(ctx.table, target.rid, target.kind));
        if (!menu->is_container())
            return reject(fmt::format("a {} holds no items", kind_name(menu->kind())));
        // A position past the end answers null rather than an error.
        if (position >= menu->children().size()) return JsonValue(nullptr);
        Record removed = menu->remove_at(static_cast<std::size_t>(position));
        // The removed item is still described, and it may get a rid here if the page had none for
        // it.
        return description(ctx.table, removed);
    });
}

CommandResult menu_items(const GroupHandle& app, Invoke& call) {
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    TC_ASSIGN_OR_RETURN(Target target, target_arguments(args));
    return on_main(app, call, [target](const MenuCall& ctx) -> CommandResult {
        TC_ASSIGN_OR_RETURN(Record menu, lookup(ctx.table, target.rid, target.kind));
        if (!menu->is_container())
            return reject(fmt::format("a {} holds no items", kind_name(menu->kind())));
        JsonValue list = JsonValue::array();
        // Children are described in their menu order.
        for (const Record& child : menu->children()) list.push_back(description(ctx.table, child));
        return list;
    });
}

CommandResult menu_get(const GroupHandle& app, Invoke& call) {
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    TC_ASSIGN_OR_RETURN(Target target, target_arguments(args));
    TC_ASSIGN_OR_RETURN(std::string id, args.get<std::string>("id"));
    return on_main(app, call, [target, id](const MenuCall& ctx) -> CommandResult {
        TC_ASSIGN_OR_RETURN(Record menu, lookup(ctx.table, target.rid, target.kind));
        if (!menu->is_container())
            return reject(fmt::format("a {} holds no items", kind_name(menu->kind())));
        Record found = menu->find(id);
        // Answers null when the menu finds no item with that id.
        return found ? description(ctx.table, found) : JsonValue(nullptr);
    });
}

Result<std::optional<NativeMenus::Point>> point_argument(const Args& args, std::string_view name) {
    std::optional<NestedArg> at = args.nested(name);
    // `at` is optional: when it is absent, the answer is an empty point, not an error.
    if (!at) return std::optional<NativeMenus::Point>();
    // A non-object is refused, and both x and y are required as 32-bit integers.
    if (!at->value().is_object()) return at->invalid_type(at->value(), "a position {x, y}");
    NativeMenus::Point point;
    TC_ASSIGN_OR_RETURN(point.x, at->get<std::int32_t>("x"));
    TC_ASSIGN_OR_RETURN(point.y, at->get<std::int32_t>("y"));
    return std::optional<NativeMenus::Point>(point);
}

CommandResult menu_popup(const GroupHandle& app, Invoke& call) {
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    TC_ASSIGN_OR_RETURN(Target target, target_arguments(args));
    TC_ASSIGN_OR_RETURN(std::optional<std::string> window,
                        args.get_optional<std::string>("window"));
    TC_ASSIGN_OR_RETURN(std::optional<NativeMenus::Point> at, point_argument(args, "at"));
    return on_main(app, call, [target, window, at](const MenuCall& ctx) -> CommandResult {
        TC_ASSIGN_OR_RETURN(Record menu, lookup(ctx.table, target.rid, target.kind));
        if (!menu->is_container()) return reject("popup needs a Menu or a Submenu");
        // The window defaults to the calling one and must exist.
        const std::string label = window.value_or(ctx.window_label);
        if (!ctx.app.has_window(WindowLabel{label})) return reject(kWindowNotFound);
        NativeMenus* natives = ctx.state.env->natives();
        if (!natives) return reject("menus are not available: the window layer is gone");
        // `at` is passed on as it is, and it may be empty.
        TC_TRY(natives->popup(label, menu->native(), at));
        return JsonValue(nullptr);
    });
}

// A bare predefined plan; realize fills in its text, its accelerator and the About details.
ItemPlan predefined_plan(PredefinedItem item) {
    ItemPlan plan;
    plan.spec.kind = MenuItemKind::Predefined;
    plan.spec.predefined = item;
    return plan;
}

ItemPlan submenu_plan(const char* text, std::initializer_list<PredefinedItem> items) {
    ItemPlan plan;
    plan.spec.kind = MenuItemKind::Submenu;
    plan.spec.text = text;
    // Marks the submenu's text as given. Its predefined children leave text_given false, so they
    // take their standard texts.
    plan.text_given = true;
    for (PredefinedItem item : items) plan.items.push_back(predefined_plan(item));
    return plan;
}

CommandResult menu_create_default(const GroupHandle& app, Invoke& call) {
    using P = PredefinedItem;
    ItemPlan plan;
    plan.spec.kind = MenuItemKind::Menu;
    // CloseWindow appears twice, and each occurrence gets its own record.
    plan.items = {
        submenu_plan("File", {P::CloseWindow, P::Separator, P::Quit}),
        submenu_plan("Edit", {P::Undo, P::Redo, P::Separator, P::Cut, P::Copy, P::Paste,
                              P::Separator, P::SelectAll}),
        submenu_plan("View", {P::Fullscreen}),
        submenu_plan("Window", {P::Minimize, P::Maximize, P::Separator, P::CloseWindow}),
        submenu_plan("Help", {P::About}),
    };
    return on_main(app, call, [plan = std::move(plan)](const MenuCall& ctx) -> CommandResult {
        std::vector<Record> made;
        TC_ASSIGN_OR_RETURN(Record record, realize(ctx, plan, made));
        // No channel is bound, so activations of these items are sent to no page.
        adopt(ctx, made, std::nullopt);
        return menu_pair(ctx.table, record);
    });
}

CommandResult menu_set_as_app_menu(const GroupHandle& app, Invoke& call) {
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    TC_ASSIGN_OR_RETURN(ResourceId rid, args.get<std::uint32_t>("rid"));
    return on_main(app, call, [rid](const MenuCall& ctx) -> CommandResult {
        TC_ASSIGN_OR_RETURN(Record menu, lookup(ctx.table, rid, MenuItemKind::Menu));
        // The group's record changes before any native work; refresh_bar reads it below.
        Record previous = std::exchange(ctx.state.app_menu, menu);
        // The shell's slot holds the menu as the registry does; the group keeps its own record
        // of it for the bars. The entry replaced goes here, after the slot's lock.
        std::shared_ptr<Menu> replaced =
            ctx.app.exchange_app_menu(RegisteredMenu(menu->id(), {}).with(menu));
        std::vector<std::string> labels = ctx.app.window_labels();
        // Every window is refreshed. A window showing its own menu is unchanged, since refresh_bar
        // finds nothing to do there. The first failure returns the error.
        for (const std::string& label : labels) TC_TRY(refresh_bar(ctx, label));
        // Answers the previous app menu as [rid, id], or null when there was none.
        return menu_pair(ctx.table, previous);
    });
}

CommandResult menu_set_as_window_menu(const GroupHandle& app, Invoke& call) {
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    TC_ASSIGN_OR_RETURN(ResourceId rid, args.get<std::uint32_t>("rid"));
    TC_ASSIGN_OR_RETURN(std::optional<std::string> window,
                        args.get_optional<std::string>("window"));
    return on_main(app, call, [rid, window](const MenuCall& ctx) -> CommandResult {
        TC_ASSIGN_OR_RETURN(Record menu, lookup(ctx.table, rid, MenuItemKind::Menu));
        const std::string label = window.value_or(ctx.window_label);
        if (!ctx.app.has_window(WindowLabel{label})) return reject(kWindowNotFound);
        Record previous;
        if (auto it = ctx.state.window_menus.find(label); it != ctx.state.window_menus.end())
            previous = it->second;
        // The mapping is set before refresh_bar, which reads it.
        ctx.state.window_menus[label] = menu;
        auto shown = refresh_bar(ctx, label);
        // On failure, the earlier mapping is restored (or removed), so the group's state again
        // matches the bar that was left in place.
        if (!shown.ok()) {
            if (previous) {
                ctx.state.window_menus[label] = previous;
            } else {
                ctx.state.window_menus.erase(label);
            }
            return shown.take_error();
        }
        return menu_pair(ctx.table, previous);
    });
}

// macOS menus of the application object: nothing to do on this platform, but the rid is
// checked as in every other command.
CommandResult menu_nsapp_only(const GroupHandle& app, Invoke& call) {
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    TC_ASSIGN_OR_RETURN(ResourceId rid, args.get<std::uint32_t>("rid"));
    return on_main(app, call, [rid](const MenuCall& ctx) -> CommandResult {
        TC_TRY(lookup(ctx.table, rid, std::nullopt));
        return JsonValue(nullptr);
    });
}

// Both application-object commands share one body.
constexpr CommandEntry kMenuCommands[] = {
    {"append", menu_append},
    {"create_default", menu_create_default},
    {"get", menu_get},
    {"insert", menu_insert},
    {"is_checked", menu_is_checked},
    {"is_enabled", menu_is_enabled},
    {"items", menu_items},
    {"new", menu_new},
    {"popup", menu_popup},
    {"prepend", menu_prepend},
    {"remove", menu_remove},
    {"remove_at", menu_remove_at},
    {"set_accelerator", menu_set_accelerator},
    {"set_as_app_menu", menu_set_as_app_menu},
    {"set_as_help_menu_for_nsapp", menu_nsapp_only},
    {"set_as_window_menu", menu_set_as_window_menu},
    {"set_as_windows_menu_for_nsapp", menu_nsapp_only},
    {"set_checked", menu_set_checked},
    {"set_enabled", menu_set_enabled},
    {"set_icon", menu_set_icon},
    {"set_text", menu_set_text},
    {"text", menu_text},
};

// Sends the id of a menu whose item was activated to the page channel filed for it; forgets
// the bars of a window that is gone.
void on_menu_run_event(const GroupHandle& app, const RunEvent& event) {
    if (const auto* window = std::get_if<WindowEvent>(&event)) {
        if (window->kind != WindowEventKind::Destroyed) return;
        // The state may be absent, such as when the group's set-up has not run, and then nothing
        // is done.
        auto state = app.try_state<MenuShellState>();
        if (!state) return;
        // The window's own menu is forgotten. The menu it showed is told it left the window, and
        // the entry is removed, so a later window with the same label starts with no bar recorded.
        state->window_menus.erase(window->label);
        if (auto it = state->shown.find(window->label); it != state->shown.end()) {
            it->second->shown_in(window->label, false);
            state->shown.erase(it);
        }
        return;
    }
    const auto* menu_event = std::get_if<MenuEvent>(&event);
    if (menu_event == nullptr) return;
    // An activation with no bound channel is dropped; otherwise the page receives the item's id.
    if (auto channel = channel_of(app, menu_event->id)) channel->send(JsonValue(menu_event->id));
}

// The group's state. The records it makes reach the native menus through the window layer,
// held weakly, and raise their events to the loop.
void set_up_menus(const GroupHandle& app) {
    auto env = std::make_shared<MenuEnvironment>();
    env->natives = app.native_menus();
    env->raise = [](const std::string& id) { raise_menu_event(MenuEvent{id}); };
    // The group starts with no app menu, no window menus and no bars.
    app.manage_state(MenuShellState{std::move(env), nullptr, {}, {}, {}});
}

}  // namespace

std::unique_ptr<CommandGroup> build_menu_plugin() {
    auto group = std::make_unique<CommandGroup>("menu");
    group->set_setup(CommandGroup::typed_setup<EmptySettings>(
        read_empty_settings, [](const GroupHandle& app, const PluginApi&, EmptySettings) {
            // Both states are made in set-up: MenuChannels is read by adopt and channel_of, and
            // MenuShellState by every command body.
            app.manage_state(MenuChannels{});
            set_up_menus(app);
            return ok_status();
        }));
    // The hook sees every run event; on_menu_run_event acts only on window destruction and menu
    // activation.
    group->set_run_event_hook(on_menu_run_event);
    group->set_dispatcher(table_dispatcher(kMenuCommands));
    return group;
}

// The command names come straight from the dispatch table.
std::vector<std::string_view> menu_command_names() { return names_of(kMenuCommands); }

}  // namespace tc
