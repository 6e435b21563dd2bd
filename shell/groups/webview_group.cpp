/*
 * Builds the "webview" command group: a name table maps each page command to a body, and only the
 * web view list and the two geometry getters have one here. The getters go through
 * answer_for_webview, which finds the web view by label and runs their query on the main thread
 * against the label of the web view's window. The list is read from the shell's own records
 * without that hop.
 */
#include "shell/groups/builtin_groups.h"
#include "shell/groups/command_table.h"
#include "shell/groups/window_answers.h"

namespace tc {

namespace {

// The shell's own table answers; no web view is touched.
CommandResult webview_get_all_webviews(const GroupHandle& app, Invoke&) {
    // Each entry reports both labels, so a page can tell which window holds each web view.
    std::vector<std::shared_ptr<Webview>> webviews = app.webviews();
    JsonValue list = JsonValue::array();
    for (const auto& webview : webviews) {
        list.push_back(
            JsonValue{{"windowLabel", webview->window_label()}, {"label", webview->label()}});
    }
    return list;
}

CommandResult webview_position(const GroupHandle& app, Invoke& call) {
    return answer_for_webview(
        app, call, [](WindowQueries& layer, const std::string& window) -> CommandResult {
            // The query is handed the window's label, not the web view's, so the layer is asked by
            // window; a layer error returns before any JSON is built.
            TC_ASSIGN_OR_RETURN(PhysicalPosition position, layer.webview_position(window));
            return position_json(position);
        });
}

CommandResult webview_size(const GroupHandle& app, Invoke& call) {
    return answer_for_webview(
        app, call, [](WindowQueries& layer, const std::string& window) -> CommandResult {
            TC_ASSIGN_OR_RETURN(PhysicalSize size, layer.webview_size(window));
            return size_json(size);
        });
}

// Entries are in ASCII order of name; a new command goes in its sorted place to keep that order.
constexpr CommandEntry kWebviewCommands[] = {
    {"clear_all_browsing_data", nullptr},
    {"create_webview", nullptr},
    {"create_webview_window", nullptr},
    {"get_all_webviews", webview_get_all_webviews},
    {"print", nullptr},
    {"reparent", nullptr},
    {"set_webview_auto_resize", nullptr},
    {"set_webview_background_color", nullptr},
    {"set_webview_focus", nullptr},
    {"set_webview_position", nullptr},
    {"set_webview_size", nullptr},
    {"set_webview_zoom", nullptr},
    {"webview_close", nullptr},
    {"webview_hide", nullptr},
    {"webview_position", webview_position},
    {"webview_show", nullptr},
    {"webview_size", webview_size},
};

}  // namespace

std::unique_ptr<CommandGroup> build_webview_plugin() {
    auto group = std::make_unique<CommandGroup>("webview");
    group->set_dispatcher(table_dispatcher(kWebviewCommands));
    return group;
}

std::vector<std::string_view> webview_command_names() { return names_of(kWebviewCommands); }

}  // namespace tc
