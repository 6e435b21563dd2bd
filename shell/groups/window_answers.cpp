/*
 * Turns a page call that names a window or web view into a query run on the main thread, and
 * shapes the layer's geometry answers as JSON. The label is checked against the shell's records on
 * the calling thread first. The query then runs inside answer_on_main_thread, where the window
 * layer is fetched again and may be gone by then.
 */
#include "shell/groups/window_answers.h"

namespace tc {

namespace {

// App, the label and the query are captured by value because the lambda runs after this call
// returns; a null layer at that moment rejects instead of running the query.
CommandResult query_on_main_thread(const GroupHandle& app, const Invoke& call, std::string label,
                                   WindowQuery query) {
    return answer_on_main_thread(
        app, call, [app, label = std::move(label), query = std::move(query)]() -> CommandResult {
            auto layer = app.window_queries();
            if (!layer) return reject("the window layer is gone");
            return query(*layer, label);
        });
}

}  // namespace

JsonValue position_json(const PhysicalPosition& position) {
    return JsonValue{{"x", position.x}, {"y", position.y}};
}

JsonValue size_json(const PhysicalSize& size) {
    return JsonValue{{"width", size.width}, {"height", size.height}};
}

JsonValue monitor_json(const MonitorInfo& monitor) {
    JsonValue out = JsonValue::object();
    // A monitor without a name is sent as JSON null rather than as an empty string.
    out["name"] = monitor.name ? JsonValue(*monitor.name) : JsonValue(nullptr);
    out["size"] = size_json(monitor.size);
    out["position"] = position_json(monitor.position);
    out["workArea"] = JsonValue{{"position", position_json(monitor.work_area_position)},
                                {"size", size_json(monitor.work_area_size)}};
    out["scaleFactor"] = monitor.scale_factor;
    return out;
}

JsonValue optional_monitor_json(const std::optional<MonitorInfo>& monitor) {
    return monitor ? monitor_json(*monitor) : JsonValue(nullptr);
}

std::optional<MonitorInfo> monitor_at(const std::vector<MonitorInfo>& monitors, double x,
                                      double y) {
    for (const MonitorInfo& m : monitors) {
        const double left = m.position.x;
        const double top = m.position.y;
        // Bounds are half-open: a monitor at (0,0) sized 1920x1080 holds x=1919 but not x=1920, so
        // a point on a shared edge belongs to the monitor to its right or below; where monitors
        // overlap, the first in list order wins.
        if (x >= left && x < left + m.size.width && y >= top && y < top + m.size.height) return m;
    }
    return std::nullopt;
}

Result<std::string> window_label_argument(const GroupHandle& app, const Invoke& call) {
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    TC_ASSIGN_OR_RETURN(std::optional<std::string> given, args.get_optional<std::string>("label"));
    // No label argument means the calling window; either way the label must be one the shell
    // knows.
    std::string label = given.value_or(call.window_label);
    if (!app.has_window(WindowLabel{label})) return make_error(kWindowNotFound);
    return label;
}

CommandResult answer_for_window(const GroupHandle& app, Invoke& call, WindowQuery query) {
    TC_ASSIGN_OR_RETURN(std::string label, window_label_argument(app, call));
    return query_on_main_thread(app, call, std::move(label), std::move(query));
}

CommandResult answer_for_webview(const GroupHandle& app, Invoke& call, WindowQuery query) {
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    TC_ASSIGN_OR_RETURN(std::optional<std::string> given, args.get_optional<std::string>("label"));
    std::shared_ptr<Webview> webview =
        app.find_webview(WebviewLabel{given.value_or(call.webview_label)});
    if (!webview) return reject(kWebviewNotFound);
    return query_on_main_thread(app, call, webview->window_label(), std::move(query));
}

}  // namespace tc
