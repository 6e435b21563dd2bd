#include "updater/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "runtime/test_hooks.h"
#include "support/url.h"
#include "updater/system_proxy.h"

namespace tc {
namespace {

struct CurlEasyFree {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyFree>;
struct CurlSlistFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistFree>;

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return std::nullopt;
    return std::string(v);
}

// Upper case first, then lower case; `upper_allowed` false skips the upper-case name.
std::optional<std::string> env_either(const char* upper, const char* lower, bool upper_allowed,
                                      bool& present) {
    if (std::getenv(upper) != nullptr || std::getenv(lower) != nullptr) present = true;
    if (upper_allowed) {
        if (auto v = env(upper)) return v;
    }
    return env(lower);
}

bool is_token_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

Status check_header(const std::string& name, const std::string& value) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), is_token_char))
        return make_error(fmt::format("invalid HTTP header name {}", debug_quote(name)));
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        return make_error(fmt::format("invalid value for HTTP header {}", name));
    return ok_status();
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return out;
}

// One transfer's state, shared with libcurl's callbacks (which must not throw).
struct Transfer {
    CURL* handle = nullptr;
    const HttpClient::HeadCallback* on_head = nullptr;
    const HttpClient::ChunkCallback* on_chunk = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    std::chrono::milliseconds stall_limit{};
    std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();
    curl_off_t last_received = 0;
    bool head_sent = false;
    std::optional<Error> error;  // set by a callback that aborted the transfer

    Status send_head() {
        if (head_sent) return ok_status();
        head_sent = true;
        HttpResponseHead head;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &head.status);
        // Read the header itself: libcurl drops Content-Length when the body is chunked,
        // and an answer that announces a length must not deliver more.
        curl_header* header = nullptr;
        if (curl_easy_header(handle, "Content-Length", 0, CURLH_HEADER, -1, &header) == CURLHE_OK) {
            std::string_view value = header->value;
            std::uint64_t length = 0;
            bool valid = !value.empty() && value.size() <= 19 &&
                         std::all_of(value.begin(), value.end(),
                                     [](char c) { return c >= '0' && c <= '9'; });
            if (!valid) return make_error("the server announced an invalid Content-Length");
            for (char c : value) length = length * 10 + static_cast<std::uint64_t>(c - '0');
            head.contentLength = length;
        }
        return (*on_head)(head);
    }

    static size_t write(char* data, size_t size, size_t count, void* user) noexcept {
        auto* self = static_cast<Transfer*>(user);
        try {
            if (auto status = self->send_head(); !status.ok()) {
                self->error = status.take_error();
                return 0;
            }
            auto bytes = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data),
                                                       size * count);
            if (auto status = (*self->on_chunk)(bytes); !status.ok()) {
                self->error = status.take_error();
                return 0;
            }
            return size * count;
        } catch (...) {
            self->error = make_error("the download failed unexpectedly");
            return 0;
        }
    }

    static int progress(void* user, curl_off_t, curl_off_t received, curl_off_t,
                        curl_off_t sent) noexcept {
        auto* self = static_cast<Transfer*>(user);
        if (self->cancel != nullptr && self->cancel->load()) {
            self->error = make_error("the update transfer was cancelled");
            return 1;
        }
        auto now = std::chrono::steady_clock::now();
        if (received + sent != self->last_received) {
            self->last_received = received + sent;
            self->last_activity = now;
        } else if (now - self->last_activity > self->stall_limit) {
            self->error = make_error(fmt::format("the server sent nothing for {} ms (timed out)",
                                                 self->stall_limit.count()));
            return 1;
        }
        return 0;
    }
};

Error curl_failure(CURLcode code, const char* detail, const std::string& url) {
    std::string text = detail[0] != '\0' ? detail : curl_easy_strerror(code);
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
        return make_error(
            fmt::format("refused to fetch {}: only https addresses are allowed ({})", url, text));
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CONNECT_ERROR:
        return make_error(fmt::format("secure connection to {} failed: {}", url, text));
    case CURLE_OPERATION_TIMEDOUT:
        return make_error(fmt::format("request to {} timed out: {}", url, text));
    case CURLE_TOO_MANY_REDIRECTS:
        return make_error(fmt::format("too many redirects fetching {}", url));
    default:
        return make_error(fmt::format("network error fetching {}: {}", url, text));
    }
}

}  // namespace

ProxyEnvironment ProxyEnvironment::read() {
    ProxyEnvironment env;
    // In a CGI context "HTTP_PROXY" is a request header a client chose, not a setting.
    bool cgi = std::getenv("REQUEST_METHOD") != nullptr;
    env.http = env_either("HTTP_PROXY", "http_proxy", !cgi, env.present);
    env.https = env_either("HTTPS_PROXY", "https_proxy", true, env.present);
    env.all = env_either("ALL_PROXY", "all_proxy", true, env.present);
    bool no_proxy_present = false;
    env.noProxy = env_either("NO_PROXY", "no_proxy", true, no_proxy_present);
    return env;
}

bool no_proxy_matches(std::string_view no_proxy, std::string_view host) {
    std::string h = lower(host);
    if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    while (!no_proxy.empty()) {
        std::size_t end = std::min(no_proxy.find(','), no_proxy.size());
        std::string entry = lower(no_proxy.substr(0, end));
        no_proxy.remove_prefix(end == no_proxy.size() ? end : end + 1);
        entry.erase(0, entry.find_first_not_of(" \t"));
        entry.erase(entry.find_last_not_of(" \t") + 1);
        if (entry == "*") return true;
        if (entry.size() > 2 && entry.front() == '[') {
            std::size_t close = entry.find(']');
            if (close != std::string::npos) entry = entry.substr(1, close - 1);
        } else if (std::count(entry.begin(), entry.end(), ':') == 1) {
            entry = entry.substr(0, entry.find(':'));  // "host:port": the port is not compared
        }
        if (entry.starts_with("*.")) entry.erase(0, 1);
        if (entry.starts_with(".")) entry.erase(0, 1);
        if (entry.empty()) continue;
        if (h == entry) return true;
        if (h.size() > entry.size() && h.ends_with(entry) && h[h.size() - entry.size() - 1] == '.')
            return true;
    }
    return false;
}

HttpClient::HttpClient(HttpClientOptions options)
    : m_options(std::move(options)), m_env(ProxyEnvironment::read()) {
    // Test variant only (never in the product): trust a throw-away CA besides the system's.
    if (auto ca = test_hooks::override_value(test_hooks::Override::UpdateCaFile);
        ca && !ca->empty())
        m_extra_ca_file = *ca;
}

std::string HttpClient::proxy_for(const std::string& url) const {
    if (m_options.proxy) return *m_options.proxy;
    auto parsed = parse_url(url);
    if (!parsed.ok()) return {};
    if (!m_env.present) return system_proxy_for(parsed->href()).value_or("");
    if (m_env.noProxy && no_proxy_matches(*m_env.noProxy, parsed->hostname())) return {};
    const std::optional<std::string>& by_scheme =
        parsed->scheme() == "https" ? m_env.https : m_env.http;
    return by_scheme.value_or(m_env.all.value_or(""));
}

Status HttpClient::stream(const HttpRequest& request, const HeadCallback& on_head,
                          const ChunkCallback& on_chunk) const {
    init_curl_once();
    CurlEasy handle(curl_easy_init());
    if (!handle) return make_error("the HTTP client could not be created");
    CURL* h = handle.get();

    CurlSlist headers;
    for (const auto& [name, value] : request.headers) {
        TC_TRY(check_header(name, value));
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown == nullptr) return make_error("out of memory building the request headers");
        (void)headers.release();
        headers.reset(grown);
    }

    const char* protocols = m_options.dangerousInsecureTransportProtocol ? "http,https" : "https";
    std::string proxy = proxy_for(request.url);
    std::chrono::milliseconds timeout = request.timeout.value_or(kDefaultHttpTimeout);
    char detail[CURL_ERROR_SIZE] = {0};

    Transfer transfer;
    transfer.handle = h;
    transfer.on_head = &on_head;
    transfer.on_chunk = &on_chunk;
    transfer.cancel = request.cancel;
    transfer.stall_limit = timeout;

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, m_options.dangerousAcceptInvalidCerts ? 0L : 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST,
                     m_options.dangerousAcceptInvalidHostnames ? 0L : 2L);
    if (m_extra_ca_file) {
        curl_easy_setopt(h, CURLOPT_CAINFO, m_extra_ca_file->c_str());
        curl_easy_setopt(h, CURLOPT_CAPATH, "/etc/ssl/certs");  // the system's store stays trusted
    }
    // Both always set, so that libcurl never reads proxy variables on its own.
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
    std::string no_proxy = !m_options.proxy && m_env.noProxy ? *m_env.noProxy : std::string();
    curl_easy_setopt(h, CURLOPT_NOPROXY, no_proxy.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
    if (request.totalTimeout)
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.totalTimeout->count()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Transfer::write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Transfer::progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);

    CURLcode code = curl_easy_perform(h);
    if (transfer.error) return std::move(*transfer.error);
    if (code != CURLE_OK) return curl_failure(code, detail, request.url);
    return transfer.send_head();
}

Result<HttpResponse> HttpClient::get(const HttpRequest& request, std::size_t max_body) const {
    HttpResponse response;
    HeadCallback on_head = [&](const HttpResponseHead& head) -> Status {
        response.head = head;
        if (head.contentLength && *head.contentLength > max_body)
            return make_error(
                fmt::format("the answer from {} is larger than {} bytes", request.url, max_body));
        return ok_status();
    };
    ChunkCallback on_chunk = [&](std::span<const std::uint8_t> chunk) -> Status {
        if (chunk.size() > max_body - response.body.size())
            return make_error(
                fmt::format("the answer from {} is larger than {} bytes", request.url, max_body));
        response.body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        return ok_status();
    };
    TC_TRY(stream(request, on_head, on_chunk));
    return response;
}

}  // namespace tc
