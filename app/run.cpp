/*
 * Assembles the shell builder with the update service and set-up hook, has the Context built on
 * its own thread, then builds and runs the shell, stopping at a fixed position if the build fails.
 */
#include "app/run.h"

#include <utility>

#include "app/context_thread.h"
#include "app/setup_hook.h"
#include "config/context.h"
#include "shell/builder.h"
#include "shell/shell_build.h"
#include "updater/update_service.h"

namespace tc {

void stop_for_build_failure(const Error& error) {
    stop_at("error while building shell application: " + error.debug(),
            SourcePosition{"src\\lib", 16, 10});
}

ShellBuilder assemble_shell_builder() {
    ShellBuilder builder = new_shell_builder();
    UpdaterPluginBuilder updater = new_updater_plugin_builder();
    std::unique_ptr<Plugin> service = build_updater_plugin(std::move(updater));
    add_builder_plugin(builder, std::move(service));
    set_setup_hook(builder, setup_hook);
    return builder;
}

void run() {
    ShellBuilder builder = assemble_shell_builder();

    // A panic here ends the process with 101 before the builder's parts are moved into the build.
    Context context = build_on_context_thread<Context>(
        [assets = EmbeddedAssets{}]() { return generated_context(assets); });

    auto app =
        build_shell_app(std::move(builder.state), std::move(builder.runtime), std::move(context));
    // stop_for_build_failure never returns, so value() below is reached only on success.
    if (!app.ok()) stop_for_build_failure(app.error());
    run_shell_app(std::move(app).value());
}

}  // namespace tc
