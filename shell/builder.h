// The builder of the application shell as the start routine assembles it: invoke key and
// script, the service list, the set-up hook and the window-system settings. Made by
// new_shell_builder, changed by run(), consumed whole by the shell build.
#pragma once

#include <memory>

#include "shell/state/plugin.h"
#include "shell/state/shell_parts.h"

namespace tc {

struct ShellBuilder {
    // Plugin list, invoke key and script, the default command handler (handles nothing)
    // and the further shell state, all empty.
    ShellStateParts state;
    // Set-up hook (the default one does nothing and reports success), allowOtherThreads
    // (false), deviceEventFilter (DeviceEventsWhenFocused).
    ShellRuntimeParts runtime;
};

// Draws a fresh invoke key and renders the invoke script with it; a script that cannot be
// rendered stops with the error-value message.
ShellBuilder new_shell_builder();

// Every service of the same name is removed and released; the new one is appended.
void add_builder_plugin(ShellBuilder& builder, std::unique_ptr<Plugin> service);

// The previous hook is released.
void set_setup_hook(ShellBuilder& builder, SetupHook hook);

}  // namespace tc
