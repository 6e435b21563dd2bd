// The update service's HTTP client: GET over TLS with the system's certificate database,
// redirects kept on https, the caller's headers, timeout and proxy, and proxies taken from
// the environment (read when the client is built) or else the desktop's settings (the
// system's proxy resolver, as the web view uses it). Every call blocks: callers run it on a
// worker thread, never on the main thread. Answers are untrusted server input.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "support/result.h"

namespace tc {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpClientOptions {
    bool dangerousAcceptInvalidCerts = false;
    bool dangerousAcceptInvalidHostnames = false;
    // Lets requests and redirects use plain http too.
    bool dangerousInsecureTransportProtocol = false;
    // The caller's proxy address; it replaces every other proxy source.
    std::optional<std::string> proxy;
};

// What the proxy variables said when the client was built.
struct ProxyEnvironment {
    std::optional<std::string>
        http;  // "http_proxy", or "HTTP_PROXY" unless "REQUEST_METHOD" is set
    std::optional<std::string> https;    // "HTTPS_PROXY" / "https_proxy"
    std::optional<std::string> all;      // "ALL_PROXY" / "all_proxy"
    std::optional<std::string> noProxy;  // "NO_PROXY" / "no_proxy"
    // Any proxy variable was present (an ignored "HTTP_PROXY" counts): the environment then
    // decides and the desktop's settings are not asked.
    bool present = false;

    static ProxyEnvironment read();
};

struct HttpRequest {
    std::string url;
    HttpHeaders headers;
    // Connection and inactivity limit: no byte for this long is an error. Defaults to
    // kDefaultHttpTimeout when absent.
    std::optional<std::chrono::milliseconds> timeout;
    // Also a limit on the whole request when set (manifest fetches).
    std::optional<std::chrono::milliseconds> totalTimeout;
    // Set from another thread to abort the transfer.
    const std::atomic<bool>* cancel = nullptr;
};

inline constexpr std::chrono::milliseconds kDefaultHttpTimeout{60'000};

struct HttpResponseHead {
    long status = 0;
    // The announced length, when the answer announced one.
    std::optional<std::uint64_t> contentLength;
};

struct HttpResponse {
    HttpResponseHead head;
    std::string body;
};

class HttpClient {
public:
    // Reads the proxy variables now; later changes to them reach only clients built later.
    explicit HttpClient(HttpClientOptions options);

    // The body kept in memory; more than `max_body` bytes is an error.
    Result<HttpResponse> get(const HttpRequest& request, std::size_t max_body) const;

    // The body handed over chunk by chunk. `on_head` runs once, for the final answer after
    // redirects, before its first chunk. An error from either callback ends the transfer
    // with that error.
    using HeadCallback = std::function<Status(const HttpResponseHead&)>;
    using ChunkCallback = std::function<Status(std::span<const std::uint8_t>)>;
    Status stream(const HttpRequest& request, const HeadCallback& on_head,
                  const ChunkCallback& on_chunk) const;

    // The proxy the caller or the environment chose for a request to `url` ("" for a
    // direct connection); nothing when neither decides and the desktop's settings do.
    std::optional<std::string> proxy_for(const std::string& url) const;

private:
    HttpClientOptions m_options;
    ProxyEnvironment m_env;
    std::optional<std::string> m_extra_ca_file;
};

// Whether `host` is matched by a "NO_PROXY" list ("*", host names with an optional
// leading dot that also match subdomains, IP addresses; ports ignored).
bool no_proxy_matches(std::string_view no_proxy, std::string_view host);

}  // namespace tc
