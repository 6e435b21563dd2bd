/*
 * Creates the shell builder with a freshly drawn invoke key, the script rendered from it and
 * default runtime settings, and lets the start routine add services and replace the set-up hook
 * before the build.
 */
#include "shell/builder.h"

#include "runtime/stop.h"
#include "shell/bridge/invoke_script.h"

namespace tc {

ShellBuilder new_shell_builder() {
    ShellBuilder builder;
    builder.state.invokeKey = generate_invoke_key();
    // The script is rendered from the key just stored, so the key the page sends matches the one
    // the bridge holds.
    builder.state.invokeScript = unwrap(render_invoke_script(builder.state.invokeKey));
    builder.runtime.setupHook = SetupHook([](ShellApp&) { return ok_status(); });
    builder.runtime.allowOtherThreads = false;
    builder.runtime.deviceEventFilter = DeviceEventFilter::DeviceEventsWhenFocused;
    return builder;
}

void add_builder_plugin(ShellBuilder& builder, std::unique_ptr<Plugin> service) {
    add_plugin(builder.state.plugins, std::move(service));
}

void set_setup_hook(ShellBuilder& builder, SetupHook hook) {
    builder.runtime.setupHook = std::move(hook);
}

}  // namespace tc
