// The update service as the start routine adds it: a builder whose options all stay empty,
// so every setting comes from the "updater" entry of the configuration's plugins.
// Called by run(); the service's commands take page input and come with the update group.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/state/plugin.h"
#include "support/result.h"

namespace tc {

inline constexpr const char* kUpdaterServiceName = "updater";

struct UpdaterPluginBuilder {
    std::map<std::string, std::string> headers;
    std::vector<std::string> installerArgs;
    std::optional<std::string> pubkey;  // would take the place of the configured key
    std::optional<std::string> target;
    std::shared_ptr<std::function<void()>> onBeforeExit;
};

UpdaterPluginBuilder new_updater_plugin_builder();

// The service named "updater"; its set-up parses that entry of plugins into the update
// settings and stores the service's state. A reserved name stops with "valid plugin".
std::unique_ptr<Plugin> build_updater_plugin(UpdaterPluginBuilder builder);

// "core" and "shell" name no service.
Status check_plugin_name(const std::string& name);

}  // namespace tc
