// The page-side scripts of the command bridge and the built-in groups, compiled into the
// program from shell/bridge/scripts/*.js. Web view creation injects them into pages; they run
// inside untrusted pages and carry the invoke key, so they are never shown elsewhere.
#pragma once

#include <string>
#include <string_view>

namespace tc {

// The invoke script before rendering, with its four placeholders:
// __RAW_process_ipc_message_fn__, __TEMPLATE_os_name__,
// __TEMPLATE_fetch_channel_data_command__ and __TEMPLATE_invoke_key__.
std::string_view invoke_script_template();

// The shell-world end of transport 2 (top frame, the shell's own script world).
std::string_view message_bridge_script();

// The function that turns a call's arguments into a JSON or byte body; inserted
// unchanged for the first placeholder.
std::string_view process_ipc_message_function();

// Sets `metadata` of the page API to the labels of the window and web view that hold
// the page.
std::string page_metadata_script(std::string_view window_label, std::string_view webview_label);

// Group page scripts (the caller wraps each as "(function () { ... })();").
std::string_view path_page_script();
std::string event_page_script(std::string_view listeners_object_name);
std::string_view drag_region_page_script();

// A JavaScript string literal holding `text` (JSON quoting).
std::string js_string_literal(std::string_view text);

}  // namespace tc
