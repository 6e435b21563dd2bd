// The bridge's transport on WebKitGTK (internal to this folder): what a page sends over the
// "ipc" scheme or as a script message of the shell's world reaches the IpcHandler of its web
// view's binding (WebviewBinding, gtk_loop.h); answers go back on the main thread.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/loop/ipc.h"
#include "shell/loop/window_layer.h"

namespace tc::gtk {

// Serves the "ipc" scheme and the built-in application host for the web views of `context`
// (once per context). `proxy` takes answers made on other threads to the main thread.
void serve_bridge_schemes(WebKitWebContext* context, EventLoopProxy proxy);

// Hands the script messages that the shell's world posts in `view` to its bridge.
void receive_script_messages(WebKitWebView* view, WebKitUserContentManager* content);

// Answers a request of one of the shell's schemes with `response`, on the main thread.
void finish_scheme_request(WebKitURISchemeRequest* request, IpcResponse response);

}  // namespace tc::gtk
