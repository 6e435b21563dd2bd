/*
 * Builds the updater service as a command group. Its set-up parses the configuration into Config,
 * overlays the builder's options and stores the result as the service's UpdaterState, and its
 * commands go to updater_dispatcher.
 */
#include "updater/update_service.h"

#include "runtime/stop.h"
#include "shell/groups/command_table.h"
#include "updater/config.h"
#include "updater/state.h"
#include "updater/update_commands.h"

namespace tc {

UpdaterPluginBuilder new_updater_plugin_builder() { return UpdaterPluginBuilder{}; }

// Only the exact names "core" and "shell" fail.
Status check_plugin_name(const std::string& name) {
    if (name == "core" || name == "shell") {
        return make_error("plugin name `" + name + "` is reserved",
                          "ReservedName(" + debug_quote(name) + ")");
    }
    return ok_status();
}

std::unique_ptr<Plugin> build_updater_plugin(UpdaterPluginBuilder builder) {
    auto service = std::make_unique<CommandGroup>(kUpdaterServiceName);
    if (auto named = check_plugin_name(service->name()); !named.ok()) {
        stop("valid plugin: " + named.error().debug());
    }
    service->set_setup(CommandGroup::typed_setup<Config>(
        parse_config,
        [options = std::move(builder)](const GroupHandle& app, const PluginApi&,
                                       Config config) -> Status {
            // The builder's key, when set, replaces the parsed one. Its installer arguments are
            // appended after the configured ones, and only when the configuration has a windows
            // section.
            if (options.pubkey) config.pubkey = *options.pubkey;
            if (config.windows) {
                auto& args = config.windows->installerArgs;
                args.insert(args.end(), options.installerArgs.begin(), options.installerArgs.end());
            }
            app.manage_state(UpdaterState{std::move(config), options.headers, options.target,
                                          options.onBeforeExit});
            return ok_status();
        }));
    service->set_dispatcher(updater_dispatcher());
    return service;
}

}  // namespace tc
