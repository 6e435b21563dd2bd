// The built application shell (`ShellApp`), its cloneable handle (`ShellAppHandle`), the
// build stages the shell owns and the run step with every road out of the process. Called
// by the start routine (`run`) and, through the handle, by every command group.
// Internal: no outside input arrives here except through the handle's users.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "runtime/sync.h"
#include "shell/loop/run_event.h"
#include "shell/loop/window_layer.h"
#include "shell/state/app_handle.h"
#include "shell/state/shell_manager.h"
#include "support/json_value.h"
#include "support/result.h"

namespace tc {

class ShellApp;

// The run step: never returns. The process ends with the loop's exit code, or with 101 when
// a stop leaves the loop.
[[noreturn]] void run_shell_app(ShellApp app, RunCallback callback = {});

// The error kinds of the shell's own operations: display "runtime error: {}" and
// "error encountered during setup hook: {}"; debug `Runtime("...")`, `Setup("...")`.
Error shell_runtime_error(const std::string& text);
Error shell_setup_error(const std::string& text);

class ShellApp {
public:
    ShellApp(ShellAppHandle handle, CreatedEventLoop runtime, std::optional<SetupHook> setup_hook);

    const ShellAppHandle& handle() const { return m_handle; }
    ShellManager& manager() const { return m_handle.manager(); }

private:
    friend Status setup_shell_app(ShellApp& app);
    friend void run_shell_app(ShellApp app, RunCallback callback);

    ShellAppHandle m_handle;
    std::optional<CreatedEventLoop> m_runtime;
    std::optional<SetupHook> m_setup_hook;
    bool m_setup_done = false;  // carried: set by the window set-up, read by nothing
};

// The window system start: the message hook, the platform's fixed-runtime step, the loop
// and its RuntimeContext, the menu-event forwarder, the device-event filter. Then the
// ShellApp is completed (handle with the main-thread record). Main thread only.
Result<ShellApp> start_window_system(std::shared_ptr<ShellManager> manager,
                                     ShellRuntimeParts parts);

// Makes one configured window with its web view (main thread). Fails with the Runtime kind.
Status create_window_from_config(const ShellAppHandle& app, const WindowConfig& config);

// The window set-up of the loop's first pass: configured windows in list order, the assets'
// set-up, then the set-up hook, taken out of its slot.
Status setup_shell_app(ShellApp& app);

}  // namespace tc
