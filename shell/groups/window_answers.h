// Shared by the window and web view groups: the JSON shapes of positions, sizes and
// monitors, and the one road by which their bodies reach the window layer (on the main
// thread, with the label the page named or the caller's own).
#pragma once

#include <functional>
#include <string>

#include "shell/groups/command_table.h"
#include "shell/loop/window_layer.h"

namespace tc {

JsonValue position_json(const PhysicalPosition& position);
JsonValue size_json(const PhysicalSize& size);
JsonValue monitor_json(const MonitorInfo& monitor);
JsonValue optional_monitor_json(const std::optional<MonitorInfo>& monitor);

// The monitor whose area holds the physical point, if any.
std::optional<MonitorInfo> monitor_at(const std::vector<MonitorInfo>& monitors, double x, double y);

// The window named by the optional `label` argument: the caller's window when absent; a
// label the shell does not know rejects with kWindowNotFound.
Result<std::string> window_label_argument(const GroupHandle& app, const Invoke& call);

using WindowQuery = std::function<CommandResult(WindowQueries& layer, const std::string& label)>;

// The window of `window_label_argument`, queried on the main thread.
CommandResult answer_for_window(const GroupHandle& app, Invoke& call, WindowQuery query);
// The same for a web view (`label` names a web view, kWebviewNotFound); the query gets
// the label of the web view's window.
CommandResult answer_for_webview(const GroupHandle& app, Invoke& call, WindowQuery query);

}  // namespace tc
