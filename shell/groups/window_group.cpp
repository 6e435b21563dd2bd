/*
 * Builds the "window" command group: a name table maps page commands to bodies, and the bodies
 * here are getters plus the maximize toggle used by the drag-region page script. Almost every
 * getter goes through answer_for_window, which checks the optional label on the calling thread and
 * then runs a lambda against the window layer on the main thread. Templates give one body per
 * WindowArea or WindowFlag. The toggle instead hops to a worker and then to the main thread,
 * answering through a copy of the call's resolver, and the window list never touches the layer.
 */
#include "shell/bridge/async_pool.h"
#include "shell/bridge/page_scripts.h"
#include "shell/groups/builtin_groups.h"
#include "shell/groups/command_table.h"
#include "shell/groups/window_answers.h"

namespace tc {

namespace {

// The drag-region script's double press: maximises the window (the calling one unless
// `label` names another), or restores it. Runs as an asynchronous body; the window is
// reached through the loop's queue.
CommandResult window_internal_toggle_maximize(const GroupHandle& app, Invoke& call) {
    // The label is checked before either hop, so an unknown window rejects at once with
    // kWindowNotFound instead of through the resolver.
    TC_ASSIGN_OR_RETURN(std::string label, window_label_argument(app, call));
    // The lambdas capture this copy and not call, which they do not hold past this return.
    InvokeResolver resolver = call.resolver;
    // Two hops: spawn_async moves the work off the calling thread, then run_on_main_thread queues
    // the toggle where the window layer is reached.
    spawn_async([app, label, resolver] {
        app.run_on_main_thread([app, label, resolver] {
            // A false return from toggle_maximize is reported as a gone layer; success answers
            // JSON null.
            if (!app.toggle_maximize(label)) {
                resolver.reject("the window layer is gone");
                return;
            }
            resolver.resolve(JsonValue(nullptr));
        });
    });
    // The body returns before the toggle runs, so the answer comes only through the resolver.
    return later();
}

// The getters read the window on the main thread; each answers one value of the layer.
CommandResult window_title(const GroupHandle& app, Invoke& call) {
    return answer_for_window(app, call,
                             [](WindowQueries& layer, const std::string& label) -> CommandResult {
                                 TC_ASSIGN_OR_RETURN(std::string title, layer.window_title(label));
                                 return JsonValue(std::move(title));
                             });
}

CommandResult window_scale_factor(const GroupHandle& app, Invoke& call) {
    return answer_for_window(
        app, call, [](WindowQueries& layer, const std::string& label) -> CommandResult {
            TC_ASSIGN_OR_RETURN(double scale, layer.window_scale_factor(label));
            return JsonValue(scale);
        });
}

// kArea is fixed at compile time, so inner_position and outer_position in the table are two
// instances of this one body.
template <WindowArea kArea>
CommandResult window_position(const GroupHandle& app, Invoke& call) {
    return answer_for_window(
        app, call, [](WindowQueries& layer, const std::string& label) -> CommandResult {
            TC_ASSIGN_OR_RETURN(PhysicalPosition position, layer.window_position(label, kArea));
            return position_json(position);
        });
}

template <WindowArea kArea>
CommandResult window_size(const GroupHandle& app, Invoke& call) {
    return answer_for_window(
        app, call, [](WindowQueries& layer, const std::string& label) -> CommandResult {
            TC_ASSIGN_OR_RETURN(PhysicalSize size, layer.window_size(label, kArea));
            return size_json(size);
        });
}

// Instantiated once per WindowFlag in the table; each is_* command answers a JSON boolean.
template <WindowFlag kFlag>
CommandResult window_flag(const GroupHandle& app, Invoke& call) {
    return answer_for_window(app, call,
                             [](WindowQueries& layer, const std::string& label) -> CommandResult {
                                 TC_ASSIGN_OR_RETURN(bool value, layer.window_flag(label, kFlag));
                                 return JsonValue(value);
                             });
}

CommandResult window_theme(const GroupHandle& app, Invoke& call) {
    return answer_for_window(
        app, call, [](WindowQueries& layer, const std::string& label) -> CommandResult {
            TC_ASSIGN_OR_RETURN(std::optional<std::string> theme, layer.window_theme(label));
            // A theme the layer does not report is sent as JSON null.
            return theme ? JsonValue(*theme) : JsonValue(nullptr);
        });
}

CommandResult window_current_monitor(const GroupHandle& app, Invoke& call) {
    return answer_for_window(
        app, call, [](WindowQueries& layer, const std::string& label) -> CommandResult {
            TC_ASSIGN_OR_RETURN(std::optional<MonitorInfo> monitor, layer.window_monitor(label));
            return optional_monitor_json(monitor);
        });
}

// The query ignores the label, yet answer_for_window still rejects an unknown one, as for every
// window command.
CommandResult window_primary_monitor(const GroupHandle& app, Invoke& call) {
    return answer_for_window(app, call,
                             [](WindowQueries& layer, const std::string&) -> CommandResult {
                                 return optional_monitor_json(layer.primary_monitor());
                             });
}

CommandResult window_available_monitors(const GroupHandle& app, Invoke& call) {
    return answer_for_window(app, call,
                             [](WindowQueries& layer, const std::string&) -> CommandResult {
                                 JsonValue list = JsonValue::array();
                                 for (const MonitorInfo& monitor : layer.available_monitors())
                                     list.push_back(monitor_json(monitor));
                                 return list;
                             });
}

// The coordinates are read on the calling thread before the hop, so a missing or non-number x or y
// fails without reaching the main thread; the lambda captures them by value.
CommandResult window_monitor_from_point(const GroupHandle& app, Invoke& call) {
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    TC_ASSIGN_OR_RETURN(double x, args.get<double>("x"));
    TC_ASSIGN_OR_RETURN(double y, args.get<double>("y"));
    return answer_for_window(
        app, call, [x, y](WindowQueries& layer, const std::string&) -> CommandResult {
            // The point is tested in physical pixels against the layer's monitor list; when no
            // monitor holds it, the answer is null.
            return optional_monitor_json(monitor_at(layer.available_monitors(), x, y));
        });
}

CommandResult window_cursor_position(const GroupHandle& app, Invoke& call) {
    return answer_for_window(
        app, call, [](WindowQueries& layer, const std::string&) -> CommandResult {
            TC_ASSIGN_OR_RETURN(PhysicalPosition position, layer.cursor_position());
            return position_json(position);
        });
}

// The shell's own table answers; no window is touched. `label` is checked as in every
// window command.
CommandResult window_get_all_windows(const GroupHandle& app, Invoke& call) {
    // The checked label is discarded; the check runs only so that an unknown label rejects here
    // too.
    TC_TRY(window_label_argument(app, call));
    JsonValue labels = JsonValue::array();
    for (std::string& label : app.window_labels()) labels.push_back(std::move(label));
    return labels;
}

// Entries are in ASCII order of name, and a nullptr body marks a name with no body in this file;
// templated entries pick their area or flag here.
constexpr CommandEntry kWindowCommands[] = {
    {"available_monitors", window_available_monitors},
    {"center", nullptr},
    {"close", nullptr},
    {"create", nullptr},
    {"current_monitor", window_current_monitor},
    {"cursor_position", window_cursor_position},
    {"destroy", nullptr},
    {"get_all_windows", window_get_all_windows},
    {"hide", nullptr},
    {"inner_position", window_position<WindowArea::Inner>},
    {"inner_size", window_size<WindowArea::Inner>},
    {"internal_toggle_maximize", window_internal_toggle_maximize},
    {"is_always_on_top", window_flag<WindowFlag::AlwaysOnTop>},
    {"is_closable", window_flag<WindowFlag::Closable>},
    {"is_decorated", window_flag<WindowFlag::Decorated>},
    {"is_enabled", window_flag<WindowFlag::Enabled>},
    {"is_focused", window_flag<WindowFlag::Focused>},
    {"is_fullscreen", window_flag<WindowFlag::Fullscreen>},
    {"is_maximizable", window_flag<WindowFlag::Maximizable>},
    {"is_maximized", window_flag<WindowFlag::Maximized>},
    {"is_minimizable", window_flag<WindowFlag::Minimizable>},
    {"is_minimized", window_flag<WindowFlag::Minimized>},
    {"is_resizable", window_flag<WindowFlag::Resizable>},
    {"is_visible", window_flag<WindowFlag::Visible>},
    {"maximize", nullptr},
    {"minimize", nullptr},
    {"monitor_from_point", window_monitor_from_point},
    {"outer_position", window_position<WindowArea::Outer>},
    {"outer_size", window_size<WindowArea::Outer>},
    {"primary_monitor", window_primary_monitor},
    {"request_user_attention", nullptr},
    {"scale_factor", window_scale_factor},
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
    {"theme", window_theme},
    {"title", window_title},
    {"toggle_maximize", nullptr},
    {"unmaximize", nullptr},
    {"unminimize", nullptr},
};

}  // namespace

std::unique_ptr<CommandGroup> build_window_plugin() {
    auto group = std::make_unique<CommandGroup>("window");
    // The drag-region script is attached to the group beside the dispatcher; its double press is
    // what calls internal_toggle_maximize above.
    group->set_page_script(PageScript{std::string(drag_region_page_script()), true});
    group->set_dispatcher(table_dispatcher(kWindowCommands));
    return group;
}

// The names and the dispatcher both read kWindowCommands.
std::vector<std::string_view> window_command_names() { return names_of(kWindowCommands); }

}  // namespace tc
