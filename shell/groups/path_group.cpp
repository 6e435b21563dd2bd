#include "shell/groups/builtin_groups.h"

#include "shell/groups/command_table.h"
#include "shell/bridge/page_scripts.h"

namespace tc {

namespace {

constexpr CommandEntry kPathCommands[] = {
    {"basename", nullptr},
    {"dirname", nullptr},
    {"extname", nullptr},
    {"is_absolute", nullptr},
    {"join", nullptr},
    {"normalize", nullptr},
    {"resolve", nullptr},
    {"resolve_directory", nullptr},
    {"resolve_external_bin", nullptr},
};

}  // namespace

std::unique_ptr<CommandGroup> build_path_plugin() {
    auto group = std::make_unique<CommandGroup>("path");
    group->set_setup(CommandGroup::typed_setup<EmptySettings>(
        read_empty_settings, [](const ShellAppHandle& app, const PluginApi&, EmptySettings) {
            // A resolver offered when one is stored already is dropped.
            app.manage_state(PathResolver{app.manager().appConfig.identifier});
            return ok_status();
        }));
    group->set_page_script(PageScript{std::string(path_page_script()), true});
    group->set_dispatcher(table_dispatcher(kPathCommands));
    return group;
}

std::vector<std::string_view> path_command_names() { return names_of(kPathCommands); }

}  // namespace tc
