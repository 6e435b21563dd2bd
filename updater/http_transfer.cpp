// HttpClient::stream on libsoup 3 and GIO's TLS (glib-networking): the network stack the web
// view already loads, with the system's certificate database and proxy resolver, so the
// updater and the web view share one network configuration.
//
// Each transfer runs on the calling worker thread, on a main context made for it alone:
// libsoup's I/O, the certificate checks and a watchdog (silence, whole-request limit,
// cancellation) are all dispatched there, nothing reaches the main thread's loop, and the
// watchdog can stop a read that is waiting. Redirects are followed here, one request at a
// time, so a target that is not allowed is refused before anything is sent to it.
#include <fmt/format.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "runtime/stop.h"
#include "shell/platform/gtk/glib_ptr.h"
#include "support/ascii.h"
#include "support/url.h"
#include "updater/http_client.h"

namespace tc {
namespace {

using gtk::GErrorPtr;
using gtk::GMainContextPtr;
using gtk::GObjectPtr;
using gtk::GSourcePtr;
using gtk::SignalConnection;
using Clock = std::chrono::steady_clock;

constexpr int kMaxRedirects = 10;
// One read takes what has arrived, up to this much (a TLS record holds at most 16 KiB).
constexpr std::size_t kReadSize = 64 * 1024;
constexpr std::chrono::milliseconds kWatchPeriod{100};

bool is_token_char(char c) {
    return is_ascii_alphanumeric(c) ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

Status check_header(const std::string& name, const std::string& value) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), is_token_char))
        return make_error(fmt::format("invalid HTTP header name {}", debug_quote(name)));
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        return make_error(fmt::format("invalid value for HTTP header {}", name));
    return ok_status();
}

// Credentials meant for one site do not follow a redirect to another.
void drop_credentials(HttpHeaders& headers) {
    std::erase_if(headers, [](const auto& header) {
        return equal_ignoring_ascii_case(header.first, "Authorization") ||
               equal_ignoring_ascii_case(header.first, "Cookie");
    });
}

// A proxy written without a scheme ("proxy.example:3128") is an HTTP proxy.
std::string proxy_address(const std::string& proxy) {
    return proxy.find("://") == std::string::npos ? "http://" + proxy : proxy;
}

std::string certificate_fault(GTlsCertificateFlags flags, const std::string& host) {
    static constexpr std::pair<GTlsCertificateFlags, const char*> kFaults[] = {
        {G_TLS_CERTIFICATE_UNKNOWN_CA,
         "its certificate is not signed by an authority this "
         "program trusts"},
        {G_TLS_CERTIFICATE_BAD_IDENTITY, "its certificate is not for {}"},
        {G_TLS_CERTIFICATE_NOT_ACTIVATED, "its certificate is not valid yet"},
        {G_TLS_CERTIFICATE_EXPIRED, "its certificate has expired"},
        {G_TLS_CERTIFICATE_REVOKED, "its certificate was revoked"},
        {G_TLS_CERTIFICATE_INSECURE, "its certificate uses an insecure algorithm"},
    };
    std::string text;
    for (const auto& [flag, fault] : kFaults) {
        if ((flags & flag) == 0) continue;
        if (!text.empty()) text += "; ";
        text += fmt::format(fmt::runtime(fault), host);
    }
    return text.empty() ? "its certificate could not be verified" : text;
}

// What went wrong below HTTP, in this program's words.
std::string network_fault(const GError* error) {
    if (error->domain == G_RESOLVER_ERROR) return "the host name could not be resolved";
    if (error->domain == SOUP_SESSION_ERROR) {
        if (error->code == SOUP_SESSION_ERROR_PARSING || error->code == SOUP_SESSION_ERROR_ENCODING)
            return "the server's answer is not valid HTTP";
    }
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
        case G_IO_ERROR_CONNECTION_REFUSED:
            return "the connection was refused";
        case G_IO_ERROR_HOST_UNREACHABLE:
        case G_IO_ERROR_NETWORK_UNREACHABLE:
            return "the host cannot be reached";
        case G_IO_ERROR_PARTIAL_INPUT:
        case G_IO_ERROR_CONNECTION_CLOSED:
            return "the connection closed before the whole answer arrived";
        case G_IO_ERROR_PROXY_FAILED:
        case G_IO_ERROR_PROXY_NOT_ALLOWED:
            return "the proxy did not make the connection";
        case G_IO_ERROR_PROXY_AUTH_FAILED:
        case G_IO_ERROR_PROXY_NEED_AUTH:
            return "the proxy wants credentials that were not given or not accepted";
        case G_IO_ERROR_NOT_SUPPORTED:
            return "the connection is of a kind this program cannot make (check the proxy's "
                   "address)";
        default:
            break;
        }
    }
    return error->message;
}

// A main context of the calling thread's own, its thread-default for as long as this lives.
class ThreadContext {
public:
    ThreadContext() : m_context(g_main_context_new()) {
        g_main_context_push_thread_default(m_context.get());
    }
    ~ThreadContext() {
        // What the session left to finish (closing its connections) runs before the context goes.
        while (g_main_context_iteration(m_context.get(), FALSE)) {
        }
        g_main_context_pop_thread_default(m_context.get());
    }
    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;
    GMainContext* get() const { return m_context.get(); }

private:
    GMainContextPtr m_context;
};

// One GET and its redirects.
class Transfer {
public:
    Transfer(const HttpClient& client, const HttpClientOptions& options, const HttpRequest& request)
        : m_client(client),
          m_options(options),
          m_request(request),
          m_stall_limit(request.timeout.value_or(kDefaultHttpTimeout)) {
        m_cancellable.reset(g_cancellable_new());
        // No I/O limit of libsoup's own: the watchdog keeps the limits, in milliseconds.
        m_session.reset(soup_session_new_with_options("timeout", 0u, nullptr));
        // Bodies are taken as sent: no Accept-Encoding, so lengths are the server's bytes.
        soup_session_remove_feature_by_type(m_session.get(), SOUP_TYPE_CONTENT_DECODER);
    }

    Status trust_extra_authorities(const std::string& file) {
        GError* raw = nullptr;
        m_extra_ca.reset(g_tls_file_database_new(file.c_str(), &raw));
        GErrorPtr error(raw);
        if (!m_extra_ca)
            return make_error(fmt::format("the extra certificate authorities in {} cannot be read",
                                          debug_quote(file)));
        return ok_status();
    }

    Status run(const HttpClient::HeadCallback& on_head, const HttpClient::ChunkCallback& on_chunk) {
        TC_ASSIGN_OR_RETURN(Url url, allowed_address(m_request.url));
        HttpHeaders headers = m_request.headers;
        m_started = m_last_activity = Clock::now();
        GSourcePtr watchdog(g_timeout_source_new(static_cast<guint>(kWatchPeriod.count())));
        g_source_set_callback(watchdog.get(), &Transfer::on_watch, this, nullptr);
        g_source_attach(watchdog.get(), m_context.get());
        watch();

        for (int redirects = 0;; ++redirects) {
            GObjectPtr<SoupMessage> message(soup_message_new(SOUP_METHOD_GET, url.href().c_str()));
            if (!message)
                return make_error(
                    fmt::format("refused to fetch {}: the address is not valid", url.href()));
            soup_message_set_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
            SoupMessageHeaders* sent = soup_message_get_request_headers(message.get());
            for (const auto& [name, value] : headers)
                soup_message_headers_append(sent, name.c_str(), value.c_str());
            use_proxy_for(url);
            m_host = url.hostname();

            TC_ASSIGN_OR_RETURN(GObjectPtr<GInputStream> body, send(message.get()));
            m_last_activity = Clock::now();
            TC_ASSIGN_OR_RETURN(std::optional<Url> next, redirect_target(message.get(), url));
            if (next) {
                if (redirects == kMaxRedirects)
                    return make_error(fmt::format("too many redirects fetching {}", m_request.url));
                if (next->origin() != url.origin()) drop_credentials(headers);
                url = std::move(*next);
                continue;  // the redirect's own body is dropped unread
            }
            HttpResponseHead head;
            head.status = soup_message_get_status(message.get());
            TC_ASSIGN_OR_RETURN(head.contentLength, announced_length(message.get()));
            TC_TRY(on_head(head));
            return read_body(body.get(), on_chunk);
        }
    }

private:
    // Why `url` may not be fetched, if it may not.
    std::optional<std::string> refusal(const Url& url) const {
        bool allowed = url.scheme() == "https" ||
                       (m_options.dangerousInsecureTransportProtocol && url.scheme() == "http");
        if (!allowed) return "only https addresses are allowed";
        return std::nullopt;
    }

    Result<Url> allowed_address(const std::string& text) const {
        auto url = parse_url(text);
        if (!url.ok())
            return make_error(fmt::format("refused to fetch {}: the address is not valid ({})",
                                          text, url.error().message));
        if (auto why = refusal(*url))
            return make_error(fmt::format("refused to fetch {}: {}", url->href(), *why));
        return url;
    }

    // Checked before anything is sent there.
    Result<std::optional<Url>> redirect_target(SoupMessage* message, const Url& from) const {
        switch (soup_message_get_status(message)) {
        case 301:
        case 302:
        case 303:
        case 307:
        case 308:
            break;
        default:
            return std::optional<Url>();
        }
        const char* location =
            soup_message_headers_get_one(soup_message_get_response_headers(message), "Location");
        if (location == nullptr) return std::optional<Url>();
        auto next = parse_url(location, &from);
        if (!next.ok())
            return make_error(fmt::format(
                "refused to follow the redirect from {} to {}: the address is not valid ({})",
                from.href(), debug_quote(location), next.error().message));
        if (auto why = refusal(*next))
            return make_error(fmt::format("refused to follow the redirect from {} to {}: {}",
                                          from.href(), next->href(), *why));
        return std::optional<Url>(std::move(next).value());
    }

    // The caller's or the environment's proxy, else the desktop's settings.
    void use_proxy_for(const Url& url) {
        std::optional<std::string> proxy = m_client.proxy_for(url.href());
        if (!proxy) {
            soup_session_set_proxy_resolver(m_session.get(), g_proxy_resolver_get_default());
            return;
        }
        std::string address = proxy_address(*proxy);
        GObjectPtr<GProxyResolver> fixed(
            g_simple_proxy_resolver_new(proxy->empty() ? nullptr : address.c_str(), nullptr));
        soup_session_set_proxy_resolver(m_session.get(), fixed.get());
    }

    static Result<std::optional<std::uint64_t>> announced_length(SoupMessage* message) {
        // The header itself, also when the body is chunked: an answer that announces a
        // length must not deliver more.
        const char* header = soup_message_headers_get_one(
            soup_message_get_response_headers(message), "Content-Length");
        if (header == nullptr) return std::optional<std::uint64_t>();
        std::string_view value = header;
        bool valid =
            !value.empty() && value.size() <= 19 &&
            std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!valid) return make_error("the server announced an invalid Content-Length");
        std::uint64_t length = 0;
        for (char c : value) length = length * 10 + static_cast<std::uint64_t>(c - '0');
        return std::optional<std::uint64_t>(length);
    }

    Result<GObjectPtr<GInputStream>> send(SoupMessage* message) {
        m_refused = GTlsCertificateFlags(0);
        const SignalConnection checks = gtk::connect_signal(
            message, "accept-certificate", G_CALLBACK(&Transfer::on_certificate), this);
        GObjectPtr<GAsyncResult> result = await([&](GAsyncReadyCallback done, gpointer slot) {
            soup_session_send_async(m_session.get(), message, G_PRIORITY_DEFAULT,
                                    m_cancellable.get(), done, slot);
        });
        GError* raw = nullptr;
        GObjectPtr<GInputStream> body(
            soup_session_send_finish(m_session.get(), result.get(), &raw));
        GErrorPtr error(raw);
        if (!body) return failure(error.get());
        return body;
    }

    Status read_body(GInputStream* body, const HttpClient::ChunkCallback& on_chunk) {
        std::vector<std::uint8_t> buffer(kReadSize);
        for (;;) {
            GObjectPtr<GAsyncResult> result = await([&](GAsyncReadyCallback done, gpointer slot) {
                g_input_stream_read_async(body, buffer.data(), buffer.size(), G_PRIORITY_DEFAULT,
                                          m_cancellable.get(), done, slot);
            });
            GError* raw = nullptr;
            gssize got = g_input_stream_read_finish(body, result.get(), &raw);
            GErrorPtr error(raw);
            if (got < 0) return failure(error.get());
            if (got == 0) return ok_status();
            TC_TRY(on_chunk({buffer.data(), static_cast<std::size_t>(got)}));
            // The time the chunk took here is not the server's silence.
            m_last_activity = Clock::now();
        }
    }

    // Starts one asynchronous step and runs this transfer's context until it completes; the
    // watchdog runs meanwhile and may cancel the step.
    template <class Start>
    GObjectPtr<GAsyncResult> await(Start&& start) {
        GObjectPtr<GAsyncResult> result;
        start(&Transfer::on_ready, &result);
        while (!result) g_main_context_iteration(m_context.get(), TRUE);
        return result;
    }

    static void on_ready(GObject*, GAsyncResult* result, gpointer slot) {
        call_without_unwinding(
            [&] { *static_cast<GObjectPtr<GAsyncResult>*>(slot) = gtk::add_ref(result); });
    }

    static gboolean on_watch(gpointer self) {
        return call_without_unwinding([&] {
            static_cast<Transfer*>(self)->watch();
            return G_SOURCE_CONTINUE;
        });
    }

    void watch() {
        if (m_stopped) return;
        auto now = Clock::now();
        if (m_request.cancel != nullptr && m_request.cancel->load()) {
            stop(make_error("the update transfer was cancelled"));
        } else if (now - m_last_activity > m_stall_limit) {
            stop(make_error(fmt::format("the server sent nothing for {} ms (timed out)",
                                        m_stall_limit.count())));
        } else if (m_request.totalTimeout && now - m_started > *m_request.totalTimeout) {
            stop(make_error(fmt::format("request to {} timed out after {} ms", m_request.url,
                                        m_request.totalTimeout->count())));
        }
    }

    void stop(Error why) {
        m_stopped = std::move(why);
        g_cancellable_cancel(m_cancellable.get());
    }

    static gboolean on_certificate(SoupMessage*, GTlsCertificate* certificate,
                                   GTlsCertificateFlags errors, gpointer self) {
        return call_without_unwinding(
            [&] { return static_cast<Transfer*>(self)->accept(certificate, errors); });
    }

    // Called only when the system's database refused the certificate: the settings' leniency
    // and the extra authorities may still accept it.
    gboolean accept(GTlsCertificate* certificate, GTlsCertificateFlags errors) {
        if (m_options.dangerousAcceptInvalidCerts) return TRUE;
        unsigned remaining = errors;
        if (m_options.dangerousAcceptInvalidHostnames) remaining &= ~G_TLS_CERTIFICATE_BAD_IDENTITY;
        if ((remaining & G_TLS_CERTIFICATE_UNKNOWN_CA) != 0 && m_extra_ca) {
            GError* raw = nullptr;
            GTlsCertificateFlags extra = g_tls_database_verify_chain(
                m_extra_ca.get(), certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, nullptr,
                nullptr, G_TLS_DATABASE_VERIFY_NONE, m_cancellable.get(), &raw);
            GErrorPtr error(raw);
            if (!error && (extra & G_TLS_CERTIFICATE_UNKNOWN_CA) == 0)
                remaining = (remaining & ~G_TLS_CERTIFICATE_UNKNOWN_CA) | extra;
        }
        m_refused = GTlsCertificateFlags(remaining);
        return remaining == 0 ? TRUE : FALSE;
    }

    Error failure(const GError* error) const {
        if (m_stopped) return *m_stopped;
        const std::string& url = m_request.url;
        if (m_refused != 0)
            return make_error(fmt::format("secure connection to {} failed: {}", url,
                                          certificate_fault(m_refused, m_host)));
        if (error == nullptr) return make_error(fmt::format("network error fetching {}", url));
        if (error->domain == G_TLS_ERROR)
            return make_error(fmt::format("secure connection to {} failed: {}", url,
                                          error->code == G_TLS_ERROR_UNAVAILABLE
                                              ? "this machine has no TLS support installed"
                                              : "the TLS handshake did not succeed"));
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
            return make_error(fmt::format("request to {} timed out", url));
        return make_error(fmt::format("network error fetching {}: {}", url, network_fault(error)));
    }

    const HttpClient& m_client;
    const HttpClientOptions& m_options;
    const HttpRequest& m_request;
    // First, so that it goes last: everything below may still dispatch to it as it goes.
    ThreadContext m_context;
    GObjectPtr<GCancellable> m_cancellable;
    GObjectPtr<SoupSession> m_session;
    GObjectPtr<GTlsDatabase> m_extra_ca;
    std::chrono::milliseconds m_stall_limit;
    Clock::time_point m_started;
    Clock::time_point m_last_activity;
    std::optional<Error> m_stopped;       // why the watchdog cancelled
    GTlsCertificateFlags m_refused = {};  // what the last handshake's certificate lacked
    std::string m_host;
};

}  // namespace

Status HttpClient::stream(const HttpRequest& request, const HeadCallback& on_head,
                          const ChunkCallback& on_chunk) const {
    for (const auto& [name, value] : request.headers) TC_TRY(check_header(name, value));
    Transfer transfer(*this, m_options, request);
    if (m_extra_ca_file) TC_TRY(transfer.trust_extra_authorities(*m_extra_ca_file));
    return transfer.run(on_head, on_chunk);
}

}  // namespace tc
