#include "shell/groups/builtin_groups.h"

#include "shell/groups/command_table.h"
#include "shell/bridge/async_pool.h"
#include "shell/bridge/page_scripts.h"

namespace tc {

namespace {

// The drag-region script's double press: maximises the calling window, or restores it.
// Runs as an asynchronous body; the window is reached through the loop's queue.
CommandResult window_internal_toggle_maximize(const ShellAppHandle& app, Invoke& call) {
    std::string label = call.window_label;
    RuntimeContext runtime = app.runtime();
    InvokeResolver resolver = call.resolver;
    spawn_async([runtime, label, resolver] {
        runtime.run_on_main_thread([runtime, label, resolver] {
            auto windows = runtime.windows.lock();
            if (!windows) {
                resolver.reject("the window layer is gone");
                return;
            }
            windows->toggle_maximize(label);
            resolver.resolve(JsonValue(nullptr));
        });
    });
    return later();
}

constexpr CommandEntry kWindowCommands[] = {
    {"available_monitors", nullptr},
    {"center", nullptr},
    {"close", nullptr},
    {"create", nullptr},
    {"current_monitor", nullptr},
    {"cursor_position", nullptr},
    {"destroy", nullptr},
    {"get_all_windows", nullptr},
    {"hide", nullptr},
    {"inner_position", nullptr},
    {"inner_size", nullptr},
    {"internal_toggle_maximize", window_internal_toggle_maximize},
    {"is_always_on_top", nullptr},
    {"is_closable", nullptr},
    {"is_decorated", nullptr},
    {"is_enabled", nullptr},
    {"is_focused", nullptr},
    {"is_fullscreen", nullptr},
    {"is_maximizable", nullptr},
    {"is_maximized", nullptr},
    {"is_minimizable", nullptr},
    {"is_minimized", nullptr},
    {"is_resizable", nullptr},
    {"is_visible", nullptr},
    {"maximize", nullptr},
    {"minimize", nullptr},
    {"monitor_from_point", nullptr},
    {"outer_position", nullptr},
    {"outer_size", nullptr},
    {"primary_monitor", nullptr},
    {"request_user_attention", nullptr},
    {"scale_factor", nullptr},
    {"set_always_on_bottom", nullptr},
    {"set_always_on_top", nullptr},
    {"set_background_color", nullptr},
    {"set_badge_count", nullptr},
    {"set_badge_label", nullptr},
    {"set_closable", nullptr},
    {"set_content_protected", nullptr},
    {"set_cursor_grab", nullptr},
    {"set_cursor_icon", nullptr},
    {"set_cursor_position", nullptr},
    {"set_cursor_visible", nullptr},
    {"set_decorations", nullptr},
    {"set_effects", nullptr},
    {"set_enabled", nullptr},
    {"set_focus", nullptr},
    {"set_focusable", nullptr},
    {"set_fullscreen", nullptr},
    {"set_fullscreen_on_monitor", nullptr},
    {"set_icon", nullptr},
    {"set_ignore_cursor_events", nullptr},
    {"set_max_size", nullptr},
    {"set_maximizable", nullptr},
    {"set_min_size", nullptr},
    {"set_minimizable", nullptr},
    {"set_overlay_icon", nullptr},
    {"set_position", nullptr},
    {"set_progress_bar", nullptr},
    {"set_resizable", nullptr},
    {"set_shadow", nullptr},
    {"set_simple_fullscreen", nullptr},
    {"set_size", nullptr},
    {"set_size_constraints", nullptr},
    {"set_skip_taskbar", nullptr},
    {"set_theme", nullptr},
    {"set_title", nullptr},
    {"set_title_bar_style", nullptr},
    {"set_visible_on_all_workspaces", nullptr},
    {"show", nullptr},
    {"start_dragging", nullptr},
    {"start_resize_dragging", nullptr},
    {"theme", nullptr},
    {"title", nullptr},
    {"toggle_maximize", nullptr},
    {"unmaximize", nullptr},
    {"unminimize", nullptr},
};

}  // namespace

std::unique_ptr<CommandGroup> build_window_plugin() {
    auto group = std::make_unique<CommandGroup>("window");
    group->set_page_script(PageScript{std::string(drag_region_page_script()), true});
    group->set_dispatcher(table_dispatcher(kWindowCommands));
    return group;
}

std::vector<std::string_view> window_command_names() { return names_of(kWindowCommands); }

}  // namespace tc
