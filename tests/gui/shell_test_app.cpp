// The shell without the command bridge, for the GUI tests of the window layer: the real
// Context, shell state, window system and run step, and one test seam. With
// SHELL_TEST_APP_CLOSE_LISTENER set, the set-up registers a page listener for the main
// window's close-requested event, as the event group does when a page listens.
#include <cstdlib>

#include "config/context.h"
#include "runtime/process.h"
#include "shell/app.h"

int main() {
    return tc::runtime_start([] {
        using namespace tc;
        ShellStateParts state;
        state.invokeKey = "shell-test-app-key00";
        auto manager = make_shell_manager(std::move(state), generated_context(EmbeddedAssets{}));
        ShellRuntimeParts runtime;
        runtime.setupHook = [](ShellApp& app) {
            if (std::getenv("SHELL_TEST_APP_CLOSE_LISTENER")) {
                auto& registry = *app.manager().listenerRegistry;
                registry.add_page_listener(PageListener{kCloseRequestedEvent, registry.next_event_id(),
                                                        {EventTarget::Kind::Window, "main"},
                                                        "main", "main", 1});
            }
            return ok_status();
        };
        run_shell_app(unwrap(start_window_system(std::move(manager), std::move(runtime))));
    });
}
