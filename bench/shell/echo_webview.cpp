// The baseline of the bridge benchmark: the least a WebKitGTK program can do to answer a
// page over the same custom scheme. It loads the page given as its argument and answers
// every POST ipc://localhost/<what> with status 200, the result header and the CORS headers:
//   /echo   the request body, as JSON
//   /sink   `null` (the body is read and dropped)
//   /bytes  1 MiB of bytes held ready, as application/octet-stream
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

namespace {

constexpr gsize kByteAnswerSize = 1 << 20;

// Reads the whole body: one read returns at most what the stream has buffered.
GBytes* read_body(WebKitURISchemeRequest* request) {
    GByteArray* all = g_byte_array_new();
    if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
        guint8 buffer[64 * 1024];
        gssize n = 0;
        while ((n = g_input_stream_read(body, buffer, sizeof buffer, nullptr, nullptr)) > 0) {
            g_byte_array_append(all, buffer, static_cast<guint>(n));
        }
        g_object_unref(body);
    }
    return g_byte_array_free_to_bytes(all);
}

GBytes* byte_answer() {
    static GBytes* bytes = [] {
        auto* data = static_cast<guint8*>(g_malloc(kByteAnswerSize));
        for (gsize i = 0; i < kByteAnswerSize; ++i) data[i] = static_cast<guint8>(i * 7);
        return g_bytes_new_take(data, kByteAnswerSize);
    }();
    return g_bytes_ref(bytes);
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    GBytes* body = read_body(request);
    GBytes* answer = nullptr;
    const char* type = "application/json";
    if (path != nullptr && std::strcmp(path, "/bytes") == 0) {
        answer = byte_answer();
        type = "application/octet-stream";
    } else if (path != nullptr && std::strcmp(path, "/sink") == 0) {
        answer = g_bytes_new_static("null", 4);
    } else {
        answer = g_bytes_ref(body);
    }
    g_bytes_unref(body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(answer);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(answer)));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin =
        request_headers ? soup_message_headers_get_one(request_headers, "Origin") : nullptr;
    soup_message_headers_append(headers, "Content-Type", type);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin ? origin : "*");
    soup_message_headers_append(headers, "Access-Control-Expose-Headers", "Shell-Response");
    soup_message_headers_append(headers, "Shell-Response", "ok");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(answer);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc < 2) return 2;
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "ipc", on_ipc_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
