// The built-in command groups (path, event, window, webview, app, resources, image, menu),
// the internal channel group, and the two build stages that register and initialise them.
// Called by the application build on the main thread; the groups' commands are called by
// the command bridge with untrusted page calls.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/bridge/channel.h"
#include "shell/bridge/invoke.h"
#include "shell/state/app_handle.h"
#include "shell/state/plugin.h"

namespace tc {

inline constexpr const char* kChannelPluginName = "__SHELL_CHANNEL__";

// Kept in the typed state by the path group's set-up; the path commands resolve through it.
// It holds what resolution needs, not the shell's handle, so the shell's own state does not
// keep the shell alive.
struct PathResolver {
    std::string identifier;
};

// Menu id to the page channel that hears the menu's events; kept in the typed state by the
// menu group's set-up, read by its run-event hook.
struct MenuChannels {
    std::shared_ptr<Mutex<std::map<std::string, PageChannel>>> channels =
        std::make_shared<Mutex<std::map<std::string, PageChannel>>>();
};

// Each built-in group's file gives its group and the command names of its table, in
// table order; `kBuiltinGroups` in builtin_groups.cpp lists them once.
std::unique_ptr<CommandGroup> build_path_plugin();
std::vector<std::string_view> path_command_names();
std::unique_ptr<CommandGroup> build_event_plugin();
std::vector<std::string_view> event_command_names();
std::unique_ptr<CommandGroup> build_window_plugin();
std::vector<std::string_view> window_command_names();
std::unique_ptr<CommandGroup> build_webview_plugin();
std::vector<std::string_view> webview_command_names();
std::unique_ptr<CommandGroup> build_app_plugin();
std::vector<std::string_view> app_command_names();
std::unique_ptr<CommandGroup> build_resources_plugin();
std::vector<std::string_view> resources_command_names();
std::unique_ptr<CommandGroup> build_image_plugin();
std::vector<std::string_view> image_command_names();
std::unique_ptr<CommandGroup> build_menu_plugin();
std::vector<std::string_view> menu_command_names();
std::unique_ptr<CommandGroup> build_channel_plugin();

// Installs the command bridge, then registers the eight built-in groups in order; the
// first failure ends the registration and is returned (`PluginInitialization`).
Status register_builtin_groups(const ShellAppHandle& app);

// Service initialisation: stores `Env`, `Scopes` and `ChannelDataIpcQueue`, registers the
// channel group, then initialises every service of the store once more, in store order,
// on a copy of the store's list (a set-up may look up or register services). The first
// failure is returned.
Status initialize_services(const ShellAppHandle& app);

// The command names each group's dispatcher holds, in table order (for checks and docs).
std::vector<std::string_view> group_command_names(std::string_view group);

}  // namespace tc
