// The bridge's transport on WebKitGTK: requests of the "ipc" scheme and script messages of the
// shell's script world, handed to the web view's IpcHandler, and the built-in application
// host's files. Pages are untrusted: what they send goes to the bridge as it came, and the
// bridge checks it. WebKit callbacks may not unwind.
#include <libsoup/soup.h>

#include <algorithm>
#include <memory>

#include "runtime/stop.h"
#include "runtime/thread.h"
#include "shell/platform/gtk/glib_ptr.h"
#include "shell/platform/gtk/gtk_bridge_transport.h"
#include "shell/platform/gtk/gtk_loop.h"

namespace tc::gtk {

void finish_scheme_request(WebKitURISchemeRequest* request, IpcResponse response) {
    // The answer's bytes go to the engine as they are, without a copy; the stream frees them.
    const gsize size = response.body.size();
    auto* owned = new std::vector<std::uint8_t>(std::move(response.body));
    GBytesPtr bytes(g_bytes_new_with_free_func(
        owned->data(), size,
        [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, owned));
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    GObjectPtr<WebKitURISchemeResponse> answer(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(answer.get(), response.status, nullptr);
    webkit_uri_scheme_response_set_content_type(answer.get(), response.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

namespace {

// Finishes one scheme request on the main thread, whichever thread answers.
class SchemeResponseSink final : public IpcResponseSink {
public:
    SchemeResponseSink(WebKitURISchemeRequest* request, RuntimeContext runtime)
        : m_request(add_ref(request)), m_runtime(std::move(runtime)) {}

    void finish(IpcResponse response) override {
        if (!m_request) return;
        // When the loop is gone the process is ending; the request goes with it.
        // On the main thread (every answer made there) this runs at once.
        m_runtime.run_on_main_thread(
            [request = std::shared_ptr<WebKitURISchemeRequest>(std::move(m_request)),
             response = std::move(response)]() mutable {
                finish_scheme_request(request.get(), std::move(response));
            });
    }

private:
    GObjectPtr<WebKitURISchemeRequest> m_request;
    RuntimeContext m_runtime;
};

std::optional<std::string> read_body(WebKitURISchemeRequest* request) {
    GObjectPtr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
    if (!stream) return std::string();
    // The stream tells no length. Reading into a buffer kept from earlier calls and copying
    // once into a body of the exact size touches the least fresh memory, which costs more
    // than the copy (every new page is a fault). One byte past the bound tells it is too large.
    constexpr std::size_t kKeptScratch = 2 * 1024 * 1024;
    thread_local std::vector<std::uint8_t> scratch;
    if (scratch.size() < 64 * 1024) scratch.resize(64 * 1024);
    std::size_t filled = 0;
    std::optional<std::string> body;
    while (true) {
        if (filled == scratch.size()) {
            if (scratch.size() > kMaxRequestBytes) break;
            scratch.resize(std::min(scratch.size() * 2, kMaxRequestBytes + 1));
        }
        GError* raw_error = nullptr;
        const gssize read = g_input_stream_read(stream.get(), scratch.data() + filled,
                                                scratch.size() - filled, nullptr, &raw_error);
        GErrorPtr error(raw_error);
        if (error || read < 0) break;
        if (read == 0) {
            body.emplace(reinterpret_cast<const char*>(scratch.data()), filled);
            break;
        }
        filled += static_cast<std::size_t>(read);
    }
    // A rare large call does not keep its buffer.
    if (scratch.size() > kKeptScratch) std::vector<std::uint8_t>().swap(scratch);
    return body;
}

void on_ipc_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    call_without_unwinding([&] {
        const auto* runtime = static_cast<const RuntimeContext*>(data);
        IpcRequest ipc;
        if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
            soup_message_headers_foreach(
                headers,
                [](const char* name, const char* value, gpointer out) {
                    static_cast<HeaderList*>(out)->emplace_back(name, value);
                },
                &ipc.headers);
        }
        // Every answer is readable by the page that asked, refusals and failures too.
        std::optional<std::string> origin;
        if (const std::string* header = find_header(ipc.headers, "Origin")) origin = *header;
        IpcResponder responder(std::make_unique<SchemeResponseSink>(request, *runtime),
                               std::move(origin));
        WebviewBinding* binding = binding_of(webkit_uri_scheme_request_get_web_view(request));
        if (!binding || !binding->ipc_handler) {
            responder.respond(plain_text_response(404, "no command bridge"));
            return;
        }
        const char* method = webkit_uri_scheme_request_get_http_method(request);
        ipc.method = method ? method : "GET";
        ipc.url = webkit_uri_scheme_request_get_uri(request);
        // The body stays with the engine until the bridge has checked the call's headers.
        std::shared_ptr<WebKitURISchemeRequest> held = add_ref(request);
        ipc.read_body = [held]() { return read_body(held.get()); };
        ipc.window_label = binding->window_label;
        ipc.webview_label = binding->webview_label;
        binding->ipc_handler->on_scheme_request(std::move(ipc), std::move(responder));
    });
}

// The built-in application host: answered from the compiled-in page files, never from the
// network. A missing file is a plain 404.
void on_app_scheme_request(WebKitURISchemeRequest* request, gpointer) {
    call_without_unwinding([&] {
        WebviewBinding* binding = binding_of(webkit_uri_scheme_request_get_web_view(request));
        const char* path = webkit_uri_scheme_request_get_path(request);
        std::optional<std::vector<std::uint8_t>> file;
        if (binding && binding->app_file) file = binding->app_file(path ? path : "/");
        IpcResponse response =
            file ? IpcResponse{200, "application/octet-stream", {}, std::move(*file)}
                 : plain_text_response(404, "not found");
        finish_scheme_request(request, std::move(response));
    });
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
    call_without_unwinding([&] {
        auto* web_view = static_cast<WebKitWebView*>(view);
        WebviewBinding* binding = binding_of(web_view);
        if (!binding || !binding->ipc_handler) return;
        // The shell world's bridge script posts [document origin, text]; anything else is
        // not one of its calls.
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (!jsc_value_is_array(value)) return;
        GObjectPtr<JSCValue> origin_value(jsc_value_object_get_property_at_index(value, 0));
        GObjectPtr<JSCValue> text_value(jsc_value_object_get_property_at_index(value, 1));
        if (!origin_value || !text_value || !jsc_value_is_string(origin_value.get()) ||
            !jsc_value_is_string(text_value.get())) {
            return;
        }
        GCharPtr origin(jsc_value_to_string(origin_value.get()));
        GCharPtr text(jsc_value_to_string(text_value.get()));
        if (!origin || !text) return;
        ScriptMessage message;
        message.body = text.get();  // read in place: the handler copies what it keeps
        message.document_origin = origin.get();
        message.window_label = binding->window_label;
        message.webview_label = binding->webview_label;
        binding->ipc_handler->on_script_message(std::move(message));
    });
}

}  // namespace

void serve_bridge_schemes(WebKitWebContext* context, EventLoopProxy proxy) {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kIpcScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kIpcScheme);
    // Answers reach the main thread through the loop; the sink needs no window layer.
    auto* runtime = new RuntimeContext;
    runtime->proxy = std::move(proxy);
    runtime->main_thread_runtime_id = current_thread_runtime_id();
    webkit_web_context_register_uri_scheme(
        context, kIpcScheme, on_ipc_scheme_request, runtime,
        [](gpointer data) { delete static_cast<RuntimeContext*>(data); });
    webkit_security_manager_register_uri_scheme_as_secure(security, kBuiltInAppScheme);
    webkit_web_context_register_uri_scheme(context, kBuiltInAppScheme, on_app_scheme_request,
                                           nullptr, nullptr);
}

void receive_script_messages(WebKitWebView* view, WebKitUserContentManager* content) {
    const std::string message_signal =
        std::string("script-message-received::") + kScriptMessageHandlerName;
    // The content manager may outlive the view.
    connect_while_alive(content, message_signal.c_str(), G_CALLBACK(on_script_message), view);
    // Only in the shell's own world: page scripts and frames find no handler to post to.
    webkit_user_content_manager_register_script_message_handler_in_world(
        content, kScriptMessageHandlerName, kShellScriptWorld);
}

}  // namespace tc::gtk
