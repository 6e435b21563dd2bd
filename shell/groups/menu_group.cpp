#include "shell/groups/builtin_groups.h"

#include "shell/groups/command_table.h"
#include "shell/bridge/bridge.h"

namespace tc {

namespace {

constexpr CommandEntry kMenuCommands[] = {
    {"append", nullptr},
    {"create_default", nullptr},
    {"get", nullptr},
    {"insert", nullptr},
    {"is_checked", nullptr},
    {"is_enabled", nullptr},
    {"items", nullptr},
    {"new", nullptr},
    {"popup", nullptr},
    {"prepend", nullptr},
    {"remove", nullptr},
    {"remove_at", nullptr},
    {"set_accelerator", nullptr},
    {"set_as_app_menu", nullptr},
    {"set_as_help_menu_for_nsapp", nullptr},
    {"set_as_window_menu", nullptr},
    {"set_as_windows_menu_for_nsapp", nullptr},
    {"set_checked", nullptr},
    {"set_enabled", nullptr},
    {"set_icon", nullptr},
    {"set_text", nullptr},
    {"text", nullptr},
};

// Sends the id of a menu whose item was activated to the page channel filed for it.
void send_menu_event_to_channel(const ShellAppHandle& app, const RunEvent& event) {
    const auto* menu_event = std::get_if<MenuEvent>(&event);
    if (menu_event == nullptr) return;
    auto channels = app.state<MenuChannels>();
    std::optional<PageChannel> channel;
    {
        auto table = unwrap(channels->channels->lock());
        auto it = table->find(menu_event->id);
        if (it != table->end()) channel = it->second;
    }
    if (channel) channel->send(JsonValue(menu_event->id));
}

}  // namespace

std::unique_ptr<CommandGroup> build_menu_plugin() {
    auto group = std::make_unique<CommandGroup>("menu");
    group->set_setup(CommandGroup::typed_setup<EmptySettings>(
        read_empty_settings, [](const ShellAppHandle& app, const PluginApi&, EmptySettings) {
            app.manage_state(MenuChannels{});
            return ok_status();
        }));
    group->set_run_event_hook(send_menu_event_to_channel);
    group->set_dispatcher(table_dispatcher(kMenuCommands));
    return group;
}

std::vector<std::string_view> menu_command_names() { return names_of(kMenuCommands); }

}  // namespace tc
