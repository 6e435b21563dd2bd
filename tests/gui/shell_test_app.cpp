// The shell without the command bridge, for the GUI tests of the window layer: the real
// Context, shell state, window system and run step, and test seams:
// SHELL_TEST_APP_CLOSE_LISTENER registers a page listener for the main window's
// close-requested event (as the event group does when a page listens);
// SHELL_TEST_APP_STOP_ON_CLOSE stops inside the loop's handling of a close request;
// SHELL_TEST_APP_STOP_ON_PAGE_LOAD stops inside a web view callback (a finished page load);
// SHELL_TEST_APP_EXIT_WITH asks, through the application handle, for an exit with that code
// and then for another one; SHELL_TEST_APP_BROWSER_KEYS=zoom-only gives the main window's
// settings the browser keys off and the zoom keys on.
#include <cstdlib>
#include <string>

#include "config/context.h"
#include "runtime/process.h"
#include "shell/app.h"

int main() {
    return tc::runtime_start([] {
        using namespace tc;
        ShellStateParts state;
        state.invokeKey = "shell-test-app-key00";
        if (std::getenv("SHELL_TEST_APP_STOP_ON_CLOSE")) {
            state.windowEventListeners.push_back([](Window&, const WindowEvent& event) {
                if (event.kind == WindowEventKind::CloseRequested)
                    stop("test stop in a loop callback");
            });
        }
        if (std::getenv("SHELL_TEST_APP_STOP_ON_PAGE_LOAD")) {
            state.pageLoadHook = [](Webview&, const PageLoadEvent& event) {
                if (event.stage == PageLoadEvent::Stage::Finished)
                    stop("test stop in a web view callback");
            };
        }
        Context context = generated_context(EmbeddedAssets{});
        if (const char* keys = std::getenv("SHELL_TEST_APP_BROWSER_KEYS");
            keys && std::string(keys) == "zoom-only") {
            for (WindowConfig& window : context.appConfig.app.windows) {
                window.browserAcceleratorKeys = false;
                window.zoomHotkeysEnabled = true;
            }
        }
        auto manager = make_shell_manager(std::move(state), std::move(context));
        ShellRuntimeParts runtime;
        runtime.setupHook = [](ShellApp& app) {
            if (std::getenv("SHELL_TEST_APP_CLOSE_LISTENER")) {
                auto& registry = app.manager().listeners();
                registry.add_page_listener(PageListener{kCloseRequestedEvent,
                                                        registry.next_event_id(),
                                                        {EventTarget::Kind::Window, "main"},
                                                        "main",
                                                        "main",
                                                        1});
            }
            if (const char* code = std::getenv("SHELL_TEST_APP_EXIT_WITH")) {
                app.handle().exit(std::atoi(code));
                app.handle().exit(std::atoi(code) + 1);
            }
            return ok_status();
        };
        run_shell_app(unwrap(start_window_system(std::move(manager), std::move(runtime))));
    });
}
