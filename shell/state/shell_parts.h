// The pieces that a ShellBuilder hands to `build_shell_app`: the callable types of the
// builder's hooks and listeners, and the builder's share of the shell state. Free of
// configuration types so the builder can be assembled before the Context exists.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/sync.h"
#include "shell/loop/ipc.h"
#include "shell/loop/run_event.h"
#include "shell/loop/window_layer.h"
#include "shell/state/plugin.h"
#include "shell/state/plugin_store.h"
#include "shell/state/state_store.h"

namespace tc {

class ShellApp;
class ShellAppHandle;

using WindowEventListener = std::function<void(Window&, const WindowEvent&)>;
enum class WebviewEventKind { DragDrop };
using WebviewEventListener = std::function<void(Webview&, WebviewEventKind)>;
// The application's own handler of commands outside the services' groups.
using CommandHandler = std::function<bool(Invoke&)>;
using PageLoadHook = std::function<void(Webview&, const PageLoadEvent&)>;
using UriSchemeHandler =
    std::function<void(const std::string& webview_label, IpcRequest, IpcResponder)>;
using MenuEventListener = std::function<void(const ShellAppHandle&, const MenuEvent&)>;
using ChannelInterceptor = std::function<bool(Webview&, const JsonValue& message)>;

// The default command handler: handles no command.
inline bool no_command_handler(Invoke&) { return false; }

using SetupHook = std::function<Status(ShellApp&)>;
using RunCallback = std::function<void(const ShellAppHandle&, const RunEvent&)>;

// The builder's share of the manager: what `build_shell_app` takes from the ShellBuilder
// for the shell state. Every member starts empty except the invoke key and script.
struct ShellStateParts {
    PluginList plugins;
    std::string invokeKey;
    std::string invokeScript;
    CommandHandler commandHandler = no_command_handler;
    std::optional<PageLoadHook> pageLoadHook;
    std::map<std::string, UriSchemeHandler> uriSchemeHandlers;  // carried (customSchemes)
    std::vector<WindowEventListener> windowEventListeners;
    std::vector<WebviewEventListener> webviewEventListeners;  // carried
    std::vector<MenuEventListener> menuEventListeners;
    std::optional<ChannelInterceptor> channelInterceptor;  // carried
    std::unique_ptr<StateStore> stateStore = std::make_unique<StateStore>();
};

// The builder's share that the window system and the ShellApp take.
struct ShellRuntimeParts {
    std::optional<SetupHook> setupHook;
    bool allowOtherThreads = false;
    // Carried: handed to the window layer, which registers no raw input on Linux.
    DeviceEventFilter deviceEventFilter = DeviceEventFilter::DeviceEventsWhenFocused;
};

}  // namespace tc
