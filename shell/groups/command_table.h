// The dispatcher of a built-in command group: one table of {name, body} records. A record
// without a body names a command whose body this build does not have yet: it is answered
// with an error that says so, never with a made-up result. Bodies receive untrusted page
// arguments and must check them.
#pragma once

#include "shell/bridge/invoke.h"
#include "shell/state/plugin.h"

#include <span>
#include <string_view>
#include <vector>

namespace tc {

using CommandBody = void (*)(CommandGroup& group, Invoke& invoke);

struct CommandEntry {
    std::string_view name;
    CommandBody body = nullptr;
};

// Runs the entry named by the call's command; answers false (not handled) for a name the
// table does not hold. The table must outlive the dispatcher (a static array).
CommandGroup::Dispatcher table_dispatcher(std::span<const CommandEntry> table);

template <size_t N>
std::vector<std::string_view> names_of(const CommandEntry (&table)[N]) {
    std::vector<std::string_view> names;
    for (const auto& entry : table) names.push_back(entry.name);
    return names;
}

// The command names of each built-in group's table, in table order.
std::vector<std::string_view> app_command_names();
std::vector<std::string_view> event_command_names();
std::vector<std::string_view> image_command_names();
std::vector<std::string_view> menu_command_names();
std::vector<std::string_view> path_command_names();
std::vector<std::string_view> resources_command_names();
std::vector<std::string_view> webview_command_names();
std::vector<std::string_view> window_command_names();

// "Command {} is not available yet" with the call's command key.
std::string not_available_text(std::string_view cmd);

// Reads a member of the call's JSON arguments; an error answer names it when missing or of
// the wrong type.
Result<std::string> string_argument(const Invoke& invoke, const char* name);
Result<std::uint32_t> u32_argument(const Invoke& invoke, const char* name);

}  // namespace tc
