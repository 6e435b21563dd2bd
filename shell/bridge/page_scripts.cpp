/*
 * Hands out the page scripts compiled into page_scripts_data and builds the few that need values
 * from the shell. Each value placed into script text passes through js_string_literal, so window
 * and web view labels and the listeners object name arrive as quoted string literals, never as
 * code.
 */
#include "shell/bridge/page_scripts.h"

#include "shell/bridge/page_scripts_data.h"
#include "support/json_value.h"

namespace tc {

std::string js_string_literal(std::string_view text) {
    // Replace rather than throw on bytes that are not UTF-8: a label is ours, but the
    // script must never fail to build.
    return json_script_literal(JsonValue(std::string(text)));
}

std::string_view invoke_script_template() { return page_scripts_data::kInvoke; }

std::string_view message_bridge_script() { return page_scripts_data::kMessageBridge; }

std::string_view process_ipc_message_function() { return page_scripts_data::kProcessIpcMessage; }

std::string page_metadata_script(std::string_view window_label, std::string_view webview_label) {
    std::string window = js_string_literal(window_label);
    std::string webview = js_string_literal(webview_label);
    // The script checks for the page API object and its metadata first, so it returns quietly
    // instead of throwing when it runs in a page that has neither.
    return "(function () { const m = window.__SHELL_INTERNALS__ && "
           "window.__SHELL_INTERNALS__.metadata;"
           " if (!m) return; m.currentWindow = { label: " +
           window + " }; m.currentWebview = { windowLabel: " + window + ", label: " + webview +
           " }; })();";
}

std::string_view path_page_script() { return page_scripts_data::kPath; }

std::string event_page_script(std::string_view listeners_object_name) {
    std::string script(page_scripts_data::kEvent);
    constexpr std::string_view kPlaceholder = "__TEMPLATE_listeners_object__";
    // Only the first occurrence is replaced, and a template without the placeholder is returned
    // unchanged rather than reported as an error as render_invoke_script does.
    if (auto at = script.find(kPlaceholder); at != std::string::npos) {
        script.replace(at, kPlaceholder.size(), js_string_literal(listeners_object_name));
    }
    return script;
}

std::string_view drag_region_page_script() { return page_scripts_data::kDragRegion; }

}  // namespace tc
