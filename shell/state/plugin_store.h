// The `PluginStore`: the shell's lock-guarded, ordered list of services, and the operations
// that fill it. Called by the start-up (builder's list, registration of the built-in groups,
// the final initialisation pass) and read by web view creation, the bridge and run events.
// Settings come from the compiled-in configuration; nothing here reads page input.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/sync.h"
#include "shell/state/plugin.h"
#include "support/json_value.h"
#include "support/result.h"

namespace tc {

// Shared so that dispatch can hold a service past the store's lock while a body runs.
using PluginList = std::vector<std::shared_ptr<Plugin>>;
using PluginStore = Mutex<PluginList>;
// The configuration's per-service settings, keyed by service name.
using PluginSettingsMap = std::unordered_map<std::string, JsonValue>;

inline constexpr const char* kPoisonedPluginStore = "poisoned plugin store";

// Removes every entry named like `plugin`, then appends it; the others keep their order.
// Returns the removed entries, so that a caller holding a lock can release them after it.
PluginList add_plugin(PluginList& list, std::shared_ptr<Plugin> plugin);

// The error of a failed initialisation: display "failed to initialize plugin `{}`: {}",
// debug form `PluginInitialization("name", "text")`.
Error plugin_initialization_error(const std::string& name, const std::string& text);

// The service named `name`, found under the store's lock and returned after it is
// released; null when there is none.
std::shared_ptr<Plugin> find_plugin(PluginStore& store, std::string_view name);

// A copy of the store's list, taken under its lock: callers run the services' hooks on the
// copy once the lock is released. A poisoned store stops with kPoisonedPluginStore.
PluginList plugin_snapshot(PluginStore& store,
                           std::source_location where = std::source_location::current());

// Initialises `plugin` with its entry of `plugins` (a copy; JSON null when it has none).
Status initialize_plugin(Plugin& plugin, const ShellAppHandle& app,
                         const PluginSettingsMap& plugins);

// Initialises `plugin` and appends it (add_plugin) on success; on failure the plugin is
// released and the error returned. The initialisation runs outside the store's lock, so a
// set-up may look up or register services. A poisoned store stops with the error-value
// message, before the initialisation.
Status register_plugin(const ShellAppHandle& app, std::unique_ptr<Plugin> plugin);

// Initialises every service of the shell's store once more, in store order, each with its
// entry of the configured plugin settings, on a copy of the store's list (a set-up may look
// up or register services). The first failure is returned.
Status initialize_registered_plugins(const ShellAppHandle& app,
                                     std::source_location where = std::source_location::current());

}  // namespace tc
