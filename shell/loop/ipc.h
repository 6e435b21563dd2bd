// The seam between the web view layer and the command bridge, free of toolkit types.
// The GTK layer (shell/platform/gtk) turns every web view's "ipc" scheme requests and script
// messages into calls of the `IpcHandler` that the command bridge installs; everything that
// arrives here was written by a page and is untrusted.
//
// How the bridge plugs in:
//  1. During the build it installs its handler with `ShellManager::set_ipc_handler`
//     (shell/state/shell_manager.h). Every web view made afterwards is wired to it; without a
//     handler, scheme requests are answered 404 and script messages are dropped.
//  2. For each new web view the shell asks `handler.document_start_scripts(...)` for the
//     scripts that must run first (the invoke script and the page API, top frame only),
//     then adds the services' page scripts in plugin-store order, each wrapped as
//     "(function () { ... })();".
//  3. Requests to ipc://... reach `on_scheme_request` on the main thread with an
//     `IpcResponder`, their headers read and their body not yet (`IpcRequest::read_body`).
//     Answer it once, from any thread; the answer is carried to the main thread, where the
//     WebKit request is finished. A responder dropped unanswered finishes the request with
//     status 500, so no request is ever left open. The responder adds the CORS headers for
//     the request's Origin to every answer, the dropped one too.
//  4. The script message handler lives in the shell's own script world
//     (`kShellScriptWorld`), which page scripts and frames cannot see: only the top frame's
//     bridge script can post to it. It posts [self.origin, text]; the text and that origin
//     reach `on_script_message` on the main thread. Messages carry no frame: the bridge takes
//     the address from the document committed in the top frame, which reaches
//     `on_document_committed` on every commit.
//  5. To answer through a page (callbacks, events), evaluate script with
//     `ShellAppHandle::eval_script` (shell/state/app_handle.h), which works from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/json_value.h"

namespace tc {

// The custom scheme of the command bridge; registered secure and CORS-enabled.
inline constexpr const char* kIpcScheme = "ipc";
// The name under window.webkit.messageHandlers (in the shell's script world only).
inline constexpr const char* kScriptMessageHandlerName = "ipc";
// The script world of the shell's own bridge script; pages and frames never run in it.
inline constexpr const char* kShellScriptWorld = "tallowcrest-shell";
// The built-in application host: a scheme of the shell's own that never reaches the
// network; its pages come from the compiled-in page files (none in this program).
inline constexpr const char* kBuiltInAppScheme = "tallowcrest";
inline constexpr const char* kBuiltInAppHost = "localhost";

// Bounds of one page call, the same on both transports, checked before anything is decoded.
inline constexpr std::size_t kMaxRequestBytes = 64 * 1024 * 1024;
inline constexpr std::size_t kMaxJsonDepth = 128;

// Header name/value pairs in the order they were given; names are kept as sent and
// compare without regard to ASCII case.
using HeaderList = std::vector<std::pair<std::string, std::string>>;
const std::string* find_header(const HeaderList& headers, std::string_view name);

// A call's arguments or a command's answer: JSON, or raw bytes.
using InvokeBody = std::variant<JsonValue, std::vector<std::uint8_t>>;

struct IpcRequest {
    std::string method;
    std::string url;
    HeaderList headers;
    // The body's bytes, held as a string so that they move into the call's arguments.
    std::string body;
    // When set, the body is still with the web view and `body` is empty: the bridge reads it
    // (main thread, at most once) only for a call that passed its checks. Nothing when it is
    // unreadable or larger than `kMaxRequestBytes`.
    std::function<std::optional<std::string>()> read_body;
    std::string window_label;
    std::string webview_label;
};

struct IpcResponse {
    std::uint16_t status = 200;
    std::string content_type = "application/json";
    HeaderList headers;
    std::vector<std::uint8_t> body;
};

// A "text/plain" answer, for the shell's own refusals of a request.
IpcResponse plain_text_response(std::uint16_t status, std::string_view text);

// The header of a scheme answer that tells the page's bridge script "ok" or "error".
inline constexpr std::string_view kResultHeaderName = "Shell-Response";

// The platform's end of one scheme request. `finish` is called exactly once, from any thread.
class IpcResponseSink {
public:
    virtual ~IpcResponseSink() = default;
    virtual void finish(IpcResponse response) = 0;
};

// Answers one scheme request. Copies share the request: the first `respond` wins, later ones
// do nothing. When the last copy goes away unanswered the request is finished with
// `kDroppedStatus`. Thread-safe.
class IpcResponder {
public:
    static constexpr std::uint16_t kDroppedStatus = 500;

    // `cors_origin`: the request's Origin header. Every answer then carries the CORS headers
    // that let that page read it and its result header; without them the page sees a bare
    // network failure and gives up the transport.
    explicit IpcResponder(std::unique_ptr<IpcResponseSink> sink,
                          std::optional<std::string> cors_origin = std::nullopt);

    // Returns false when the request had already been answered.
    bool respond(IpcResponse response) const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

struct ScriptMessage {
    // The posted text, valid only while the handler runs: a large message is read where the
    // engine left it, and the handler copies what it keeps.
    std::string_view body;
    // The posting document's own origin as the shell's script world read it (`self.origin`:
    // "null" for an opaque one). Pages cannot reach that world, so they cannot write it.
    std::string document_origin;
    std::string window_label;
    std::string webview_label;
};

struct UserScript {
    std::string source;
    // True: the top frame only; false: every frame.
    bool main_frame_only = true;
    // Runs in the shell's script world (`kShellScriptWorld`) instead of the page's.
    bool shell_world = false;
};

// Implemented by the command bridge. All calls arrive on the main thread.
class IpcHandler {
public:
    virtual ~IpcHandler() = default;

    // Scripts injected at document start before the services' page scripts.
    virtual std::vector<UserScript> document_start_scripts(const std::string& window_label,
                                                           const std::string& webview_label) = 0;
    virtual void on_scheme_request(IpcRequest request, IpcResponder responder) = 0;
    virtual void on_script_message(const ScriptMessage& message) = 0;
    // A new document was committed in the top frame of `webview_label` at `url` (after any
    // redirects). Everything the previous document left behind goes now.
    virtual void on_document_committed(const std::string& webview_label,
                                       const std::string& url) = 0;
};

}  // namespace tc
