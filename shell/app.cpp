/*
 * Builds and prepares the shell around a shared manager. start_window_system creates the event
 * loop with the manager's accelerator hook and application identifier, installs the menu-event
 * forwarder and device-event filter, and records the calling thread as the main thread.
 * setup_shell_app then makes each window marked for creation, in list order, prepares the assets
 * and runs the set-up hook. Each window goes through create_window_from_config, which resolves its
 * address, registers the window and web view with the manager, and gives the layer callbacks that
 * reach the manager only through a weak pointer. Failures come back as Runtime or Setup errors
 * that keep only the message text.
 */
#include "shell/app.h"

#include "runtime/process.h"
#include "runtime/stop.h"
#include "runtime/thread.h"
#include "shell/bridge/page_origin.h"

namespace tc {

// The debug form quotes the text with debug_quote, so a message holding quotes still reads as one
// Runtime(...) argument.
Error shell_runtime_error(const std::string& text) {
    return make_error("runtime error: " + text, "Runtime(" + debug_quote(text) + ")");
}

Error shell_setup_error(const std::string& text) {
    return make_error("error encountered during setup hook: " + text,
                      "Setup(" + debug_quote(text) + ")");
}

ShellApp::ShellApp(ShellAppHandle handle, CreatedEventLoop runtime,
                   std::optional<SetupHook> setup_hook)
    : m_handle(std::move(handle)),
      m_runtime(std::move(runtime)),
      m_setup_hook(std::move(setup_hook)) {}

Result<ShellApp> start_window_system(std::shared_ptr<ShellManager> manager,
                                     ShellRuntimeParts parts) {
    // The hook holds its own reference to the menu registry.
    MessageHook hook = manager->accelerator_handler();

    // The fixed-version install mode of the Windows web view runtime has no counterpart here:
    // WebKitGTK is the system's library, so there is no runtime folder to point at.

    EventLoopAttributes attributes;
    attributes.allowOtherThreads = parts.allowOtherThreads;
    attributes.dpiAware = true;
    attributes.applicationId = manager->app_config().identifier;
    // A failed loop creation keeps only its message, rewrapped as a Runtime error.
    auto made = create_event_loop(attributes, std::move(hook));
    if (!made.ok()) return shell_runtime_error(made.error().message);
    CreatedEventLoop created = std::move(made).value();

    // The handler installed before (none at start-up) is released here.
    set_menu_event_handler(forward_menu_event(created.loop->proxy()));
    created.loop->set_device_event_filter(parts.deviceEventFilter);
    // The handle gets its own clone of the context, while the original stays in `created`, which
    // the ShellApp owns.
    RuntimeContext runtime_handle = clone_runtime_context(created.context);

    // Whatever thread calls start_window_system is recorded as the main thread, so it must be
    // called there.
    auto main_thread = std::make_shared<MainThreadRecord>(current_thread_runtime_id());
    ShellAppHandle handle(std::move(runtime_handle), std::move(manager), std::move(main_thread));
    return ShellApp(std::move(handle), std::move(created), std::move(parts.setupHook));
}

namespace {

// The page address of a window: app paths resolve against the override, else against the
// hosted-application address when it is a URL, else against the built-in local host.
Result<std::string> resolve_window_url(const ShellManager& manager, const WebviewUrl& url) {
    // Any non-App kind uses its parsed URL as given; one with no parsed URL is an error rather
    // than an empty address.
    if (url.kind != WebviewUrl::Kind::App) {
        if (!url.url) return make_error("window url is missing");
        return url.url->href();
    }
    std::optional<Url> base;
    // A hosted-application address takes precedence; the built-in local host is parsed only when
    // there is none.
    if (const Url* hosted = hosted_app_url(manager)) base = *hosted;
    if (!base) {
        TC_ASSIGN_OR_RETURN(Url local, parse_url(built_in_app_address()));
        base = std::move(local);
    }
    // "index.html" names the application's root: the base address exactly as configured.
    if (url.path == "index.html") return base->href();
    // Every other app path is parsed relative to the base, and a path that does not parse fails
    // the whole window.
    TC_ASSIGN_OR_RETURN(Url resolved, parse_url(url.path, &*base));
    return resolved.href();
}

std::vector<UserScript> collect_page_scripts(ShellManager& manager, IpcHandler* handler,
                                             const std::string& window_label,
                                             const std::string& webview_label) {
    std::vector<UserScript> scripts;
    // With an IPC handler, its document-start scripts replace the bare invoke script; without one,
    // the invoke script is added only when it is non-empty.
    if (handler) {
        scripts = handler->document_start_scripts(window_label, webview_label);
    } else if (!manager.invoke_script().empty()) {
        scripts.push_back({manager.invoke_script(), true});
    }
    // Extra plugin scripts come next, then each plugin's page script, which is wrapped in an
    // immediately invoked function so that its top-level names stay local.
    if (const auto& extra = manager.plugin_scripts()) {
        for (const auto& script : *extra) scripts.push_back({script, true});
    }
    for (const auto& plugin : manager.plugins()) {
        if (auto script = plugin->page_script()) {
            scripts.push_back(
                {"(function () { " + script->source + " })();", script->main_frame_only});
        }
    }
    return scripts;
}

// Copies the window settings one to one; only the icon comes from the manager, as the same default
// icon for every window.
WindowAttributes window_attributes(const ShellManager& manager, const WindowConfig& config) {
    WindowAttributes window;
    window.label = config.label;
    window.title = config.title;
    window.width = config.width;
    window.height = config.height;
    window.min_width = config.minWidth;
    window.min_height = config.minHeight;
    window.max_width = config.maxWidth;
    window.max_height = config.maxHeight;
    window.resizable = config.resizable;
    window.visible = config.visible;
    window.center = config.center;
    window.maximized = config.maximized;
    window.decorations = config.decorations;
    if (const auto& icon = manager.default_window_icon()) {
        window.icon = WindowAttributes::Icon{icon->rgba, icon->width, icon->height};
    }
    return window;
}

}  // namespace

Status create_window_from_config(const ShellAppHandle& app, const WindowConfig& config) {
    ShellManager& manager = app.manager();
    // The window layer is held weakly, so a failed lock means the loop has ended and nothing can
    // be created.
    auto layer = app.runtime().windows.lock();
    if (!layer) return shell_runtime_error("the event loop is gone");

    // The address is resolved before anything is registered, so a bad address leaves the manager
    // unchanged.
    auto url = resolve_window_url(manager, config.url);
    if (!url.ok()) return shell_runtime_error(url.error().message);

    auto window = std::make_shared<Window>(config.label);
    auto webview = std::make_shared<Webview>(config.label, config.label);
    // add_window refuses a duplicate label; the web view, which shares that label, is added only
    // after this check passes.
    if (!manager.add_window(window))
        return shell_runtime_error("a window with label `" + config.label + "` already exists");
    manager.add_webview(webview);

    WebviewAttributes attributes;
    attributes.label = config.label;
    attributes.url = url.value();
    attributes.data_directory_name = manager.app_config().identifier;
    attributes.browser_accelerator_keys = config.browserAcceleratorKeys;
    attributes.zoom_hotkeys = config.zoomHotkeysEnabled;
    attributes.ipc_handler = manager.ipc_handler();
    attributes.scripts =
        collect_page_scripts(manager, attributes.ipc_handler.get(), config.label, config.label);
    // The callbacks capture a weak manager and the label instead of the window, so they never keep
    // the manager alive; after shutdown, navigation is allowed and page loads are ignored.
    std::weak_ptr<ShellManager> weak_manager = app.shared_manager();
    const std::string label = config.label;
    attributes.on_navigation = [weak_manager, label](const std::string& target) {
        auto shared = weak_manager.lock();
        if (!shared) return true;
        auto view = find_webview(*shared, WebviewLabel{label});
        if (!view) return true;
        for (auto& plugin : shared->plugins()) {
            // The first plugin that returns false vetoes the navigation, and later plugins are not
            // asked.
            if (!plugin->on_navigation(*view, target)) return false;
        }
        return true;
    };
    attributes.on_page_load = [weak_manager, label](const PageLoadEvent& event) {
        auto shared = weak_manager.lock();
        if (!shared) return;
        auto view = find_webview(*shared, WebviewLabel{label});
        if (!view) return;
        // The application's own page-load hook runs before any plugin hears of the load.
        shared->run_page_load_hook(*view, event);
        for (auto& plugin : shared->plugins()) plugin->on_page_load(*view, event);
    };

    attributes.app_file =
        [weak_manager](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
        auto shared = weak_manager.lock();
        // A gone manager and a manager without an asset lookup both answer as a missing file.
        if (!shared || !shared->assets()) return std::nullopt;
        return shared->assets()->get_asset(path);
    };

    auto created = layer->create_window(window_attributes(manager, config), attributes);
    if (!created.ok()) {
        // The registration is undone by label, so a later attempt with the same label is not
        // refused as a duplicate.
        manager.forget_window(config.label);
        return shell_runtime_error(created.error().message);
    }

    // Plugins hear of the window and web view only after the layer has actually made them.
    for (auto& plugin : manager.plugins()) {
        plugin->window_created(*window);
        plugin->webview_created(*webview);
    }
    return ok_status();
}

Status setup_shell_app(ShellApp& app) {
    app.m_setup_done = true;
    const auto windows = app.manager().app_config().app.windows;
    for (const auto& config : windows) {
        if (!config.create) continue;
        // The first window that fails ends the set-up: later windows, the asset preparation and
        // the hook are all skipped.
        TC_TRY(create_window_from_config(app.handle(), config));
    }
    if (AssetLookup* assets = app.manager().assets()) assets->prepare_assets("");
    // The hook is moved out of its slot before it runs, so a second call of setup_shell_app finds
    // no hook to run.
    auto hook = std::exchange(app.m_setup_hook, std::nullopt);
    // An absent hook and an empty function both mean that there is nothing to run.
    if (hook && *hook) {
        auto outcome = (*hook)(app);
        // A hook failure keeps only its message, rewrapped as a Setup error.
        if (!outcome.ok()) return shell_setup_error(outcome.error().message);
    }
    return ok_status();
}

}  // namespace tc
