#include "shell/bridge/bridge.h"

#include <fmt/format.h>
#include <sodium.h>

#include <cstdio>

#include "runtime/refusal_log.h"
#include "runtime/stop.h"
#include "shell/bridge/page_origin.h"
#include "shell/bridge/page_scripts.h"
#include "shell/state/channel_data.h"
#include "shell/state/shell_manager.h"
#include "support/base64.h"

namespace tc {

namespace {

CallOrigin call_origin(const PageOrigin& page) {
    if (page.local) return CallOrigin::local();
    return CallOrigin::remote(page.address ? page.address->href() : "null");
}

// The invoke key is a secret: compare it in time that does not depend on where the texts
// differ, so a page cannot learn it a character at a time.
bool invoke_key_matches(const std::string& given, const std::string& expected) {
    return given.size() == expected.size() &&
           sodium_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

// One line on standard error for a call whose invoke key did not match (rate limited); the
// command key is cut short and quoted so a page can neither flood nor break the line.
void report_invalid_key(std::string_view cmd) {
    constexpr std::size_t kShownBytes = 64;
    std::string shown = debug_quote(cmd.substr(0, kShownBytes));
    if (cmd.size() > kShownBytes) shown += "...";
    report_refusal(
        "page calls with an invalid invoke key",
        fmt::format("refused a page call with an invalid invoke key (command {})", shown));
}

// The window label of the calling web view (fixed when the web view was made);
// falls back to the label the web view layer gave when the web view is already gone.
std::string window_label_of(const std::shared_ptr<Webview>& webview, const std::string& given) {
    return webview ? webview->window_label() : given;
}

// Finds the call's group under the plugin store's lock and runs the body after releasing
// it, so a body may take any shell table or make a window.
void dispatch(const ShellAppHandle& app, Invoke invoke) {
    ShellManager& manager = app.manager();
    if (invoke.plugin.empty()) {
        InvokeResolver resolver = invoke.resolver;
        if (!manager.run_command_handler(invoke))
            resolver.reject(command_not_found_text(invoke.cmd));
        return;
    }
    InvokeResolver resolver = invoke.resolver;
    std::shared_ptr<Plugin> service = manager.find_plugin(invoke.plugin);
    if (!service) {
        resolver.reject(plugin_not_found_text(invoke.plugin));
    } else if (!service->handle_command(GroupHandle(app), invoke)) {
        resolver.reject(command_not_found_text(invoke.cmd));
    }
}

}  // namespace

IpcResponse scheme_answer(bool ok, InvokeBody body) {
    IpcResponse response;
    response.status = 200;
    if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&body)) {
        response.content_type = std::string(kContentTypeBytes);
        response.body = std::move(*bytes);
    } else {
        response.content_type = std::string(kContentTypeJson);
        std::string text = json_text(std::get<JsonValue>(body));
        response.body.assign(text.begin(), text.end());
    }
    // Named among the headers too: the web view takes the header list as the whole set.
    response.headers.emplace_back("Content-Type", response.content_type);
    response.headers.emplace_back(std::string(kHeaderResponse), ok ? "ok" : "error");
    return response;
}

std::string run_callback_script(CallbackId id, const InvokeBody& body) {
    constexpr std::string_view kInternals = "window.__SHELL_INTERNALS__";
    std::string script;
    if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&body)) {
        // Bytes go as base64 text (no quote or backslash in its alphabet); the page script
        // turns it back into an ArrayBuffer.
        script = fmt::format("{0} && {0}.runCallbackWithBytes({1}, \"", kInternals, id);
        script.reserve(script.size() + (bytes->size() + 2) / 3 * 4 + 8);
        append_base64(script, *bytes);
        script += "\");";
        return script;
    }
    return fmt::format("{0} && {0}.runCallback({1}, {2});", kInternals, id,
                       json_script_literal(std::get<JsonValue>(body)));
}

CommandBridge::CommandBridge(std::weak_ptr<ShellManager> manager, RuntimeContext runtime,
                             std::shared_ptr<MainThreadRecord> main_thread)
    : m_manager(std::move(manager)),
      m_runtime(std::move(runtime)),
      m_main_thread(std::move(main_thread)) {
    if (auto shared = m_manager.lock())
        m_local_origin_texts = local_origin_texts(hosted_app_url(*shared));
}

std::vector<UserScript> CommandBridge::document_start_scripts(const std::string& window_label,
                                                              const std::string& webview_label) {
    auto manager = m_manager.lock();
    if (!manager) return {};
    return {UserScript{manager->invoke_script(), true},
            UserScript{std::string(message_bridge_script()), true, true},
            UserScript{page_metadata_script(window_label, webview_label), true}};
}

void CommandBridge::on_scheme_request(IpcRequest request, IpcResponder responder) {
    auto manager = m_manager.lock();
    const std::string* origin_header = find_header(request.headers, "Origin");
    auto answer = [responder](bool ok, InvokeBody body) {
        responder.respond(scheme_answer(ok, std::move(body)));
    };
    if (!manager) {
        answer(false, JsonValue("the application is shutting down"));
        return;
    }
    CallOrigin origin = call_origin(
        classify_origin_header(origin_header, hosted_app_url(*manager), m_local_origin_texts));
    // Everything up to the permission gate is decided from the headers; the body is read only
    // for a call that passed (a page that may not call costs no copy of a large body).
    // The header list moves into the call (origin_header points into it: not used below).
    auto decoded = decode_scheme_envelope(request.method, request.url, std::move(request.headers));
    if (!decoded.ok()) {
        answer(false, JsonValue(decoded.error().message));
        return;
    }
    // The frame's own origin decides; the document is the top frame's, which owns what the
    // call leaves behind (listeners, parked payloads).
    std::shared_ptr<Webview> webview = find_webview(*manager, WebviewLabel{request.webview_label});
    std::uint64_t document = webview ? webview->document().id : 0;
    // A call that was not ours to make is finished with the CORS headers (so the page does
    // not take it for a broken transport and retry it) but without a result header.
    auto finish_without_result = [responder]() {
        IpcResponse response;
        response.status = 200;
        responder.respond(std::move(response));
    };
    auto read_body = [&request, responder](InvokeRequest& call) -> Status {
        std::string body = std::move(request.body);
        if (request.read_body) {
            std::optional<std::string> read = request.read_body();
            if (!read) {
                // Answered here, as an error the page can read: a bare failure would make
                // the page give up this transport for good.
                std::string text = fmt::format(
                    "the call is larger than {} bytes or its body is unreadable", kMaxRequestBytes);
                IpcResponse response = scheme_answer(false, JsonValue(text));
                response.status = kTooLargeStatus;
                responder.respond(std::move(response));
                return make_error(std::move(text));
            }
            body = std::move(*read);
        }
        return attach_scheme_body(call, std::move(body));
    };
    handle_call(manager, std::move(decoded).value(), request.window_label, request.webview_label,
                std::move(origin), document, finish_without_result,
                InvokeResolver(std::move(answer)), read_body);
}

void CommandBridge::on_script_message(const ScriptMessage& message) {
    auto manager = m_manager.lock();
    if (!manager) return;
    // Script messages carry no origin: the caller is the document committed in the top
    // frame (only its bridge script reaches the handler). Before the first commit nothing
    // is known, so nothing passes.
    std::shared_ptr<Webview> webview = find_webview(*manager, WebviewLabel{message.webview_label});
    if (!webview) return;
    CommittedDocument document = webview->document();
    if (!document.url) return;
    // The address alone is not the origin: a document at the hosted address served with a
    // sandboxing policy has an opaque one. Local needs both the address and the document's
    // own origin, which the shell's script world reported.
    CallOrigin origin = call_origin(classify_committed_document(
        *document.url, message.document_origin, hosted_app_url(*manager), m_local_origin_texts));
    auto decoded = decode_script_message(message.body);
    // A message that cannot even name its callbacks cannot be answered.
    if (!decoded.ok()) return;
    InvokeRequest request = std::move(decoded).value();
    std::optional<CallbackId> callback = request.callback;
    std::optional<CallbackId> error = request.error;
    RuntimeContext runtime = m_runtime;
    std::string webview_label = message.webview_label;
    std::weak_ptr<Webview> weak_webview = webview;
    const std::uint64_t document_id = document.id;
    auto answer = [runtime, weak_webview, document_id, webview_label, callback, error](
                      bool ok, InvokeBody body) {
        std::optional<CallbackId> id = ok ? callback : error;
        if (!id) return;
        // A byte answer's script is megabytes: it is moved, never copied, on its way.
        std::string script = run_callback_script(*id, body);
        runtime.run_on_main_thread([runtime, weak_webview, document_id, webview_label,
                                    script = std::move(script)]() mutable {
            // The calling document's answers go with it: a newer document never runs them.
            auto view = weak_webview.lock();
            if (!view || view->document().id != document_id) return;
            runtime.evaluate_script(webview_label, std::move(script));
        });
    };
    handle_call(
        manager, std::move(request), message.window_label, message.webview_label, std::move(origin),
        document.id, [] {}, InvokeResolver(std::move(answer)), nullptr);
}

void CommandBridge::on_document_committed(const std::string& webview_label,
                                          const std::string& url) {
    auto manager = m_manager.lock();
    if (!manager) return;
    std::shared_ptr<Webview> webview = find_webview(*manager, WebviewLabel{webview_label});
    if (!webview) return;
    CommittedDocument document = webview->commit_document(url);
    // What the previous document left behind goes with it.
    manager->listeners().remove_other_documents(webview_label, document.id);
    if (auto queue = manager->state_store().try_get<ChannelDataIpcQueue>()) {
        queue->forget_other_documents(webview_label, document.id);
    }
}

void CommandBridge::handle_call(const std::shared_ptr<ShellManager>& shared_manager,
                                InvokeRequest request, const std::string& window_label,
                                const std::string& webview_label, CallOrigin origin,
                                std::uint64_t document,
                                const std::function<void()>& finish_without_result,
                                InvokeResolver resolver,
                                const std::function<Status(InvokeRequest&)>& complete) {
    ShellManager& manager = *shared_manager;
    if (!invoke_key_matches(request.invoke_key, manager.invoke_key())) {
        report_invalid_key(request.cmd);
        resolver.dismiss();
        finish_without_result();
        return;
    }

    std::shared_ptr<Webview> webview = find_webview(manager, WebviewLabel{webview_label});
    const std::string calling_window = window_label_of(webview, window_label);
    GateDecision decision =
        manager.with_permission_authority([&](const PermissionAuthority& authority) {
            return apply_permission_gate(authority, request.cmd, calling_window, webview_label,
                                         origin);
        });
    if (decision.refused) {
        resolver.reject(decision.refusal);
        return;
    }
    // Only a call that may run has the rest of it read and its arguments decoded.
    if (complete) {
        if (auto completed = complete(request); !completed.ok()) {
            resolver.reject(completed.error().message);
            return;
        }
    }
    auto body = decode_arguments(std::move(request.arguments));
    if (!body.ok()) {
        resolver.reject(body.error().message);
        return;
    }

    CommandKey key = split_command_key(request.cmd);
    Invoke invoke{request.cmd,
                  std::move(key.plugin),
                  std::move(key.command),
                  std::move(body).value(),
                  std::move(request.headers),
                  calling_window,
                  webview_label,
                  std::move(origin),
                  std::move(decision.grants),
                  std::move(resolver),
                  document};
    dispatch(ShellAppHandle(m_runtime, shared_manager, m_main_thread), std::move(invoke));
}

void install_command_bridge(const ShellAppHandle& app) {
    app.manager().set_ipc_handler(
        std::make_shared<CommandBridge>(app.shared_manager(), app.runtime(), app.main_thread()));
}

}  // namespace tc
