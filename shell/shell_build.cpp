/*
 * Builds the shell in a fixed order: the manager from state and context, the window system around
 * it, then the built-in groups and services, both given the new app's handle.
 */
#include "shell/shell_build.h"

#include "shell/groups/builtin_groups.h"

namespace tc {

Result<ShellApp> build_shell_app(ShellStateParts state, ShellRuntimeParts runtime,
                                 Context context) {
    std::shared_ptr<ShellManager> manager =
        make_shell_manager(std::move(state), std::move(context));
    TC_ASSIGN_OR_RETURN(ShellApp app, start_window_system(std::move(manager), std::move(runtime)));
    TC_TRY(register_builtin_groups(app.handle()));
    TC_TRY(initialize_services(app.handle()));
    return app;
}

}  // namespace tc
