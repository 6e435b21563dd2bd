// The client's rules that need no network: proxy choice, and the body kept in memory.
// The transfer itself (libsoup) is in http_transfer.cpp.
#include "updater/http_client.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "runtime/test_hooks.h"
#include "support/ascii.h"
#include "support/url.h"

namespace tc {
namespace {

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    // An empty variable counts as unset here, so `http_proxy=` yields no proxy address.
    if (v == nullptr || *v == '\0') return std::nullopt;
    return std::string(v);
}

// Upper case first, then lower case; `upper_allowed` false skips the upper-case name.
std::optional<std::string> env_either(const char* upper, const char* lower, bool upper_allowed,
                                      bool& present) {
    // Presence is recorded even when the value is empty or the upper-case name is skipped, so such
    // a variable still hands the decision to the environment.
    if (std::getenv(upper) != nullptr || std::getenv(lower) != nullptr) present = true;
    if (upper_allowed) {
        if (auto v = env(upper)) return v;
    }
    return env(lower);
}

}  // namespace

ProxyEnvironment ProxyEnvironment::read() {
    ProxyEnvironment env;
    // In a CGI context "HTTP_PROXY" is a request header a client chose, not a setting.
    bool cgi = std::getenv("REQUEST_METHOD") != nullptr;
    env.http = env_either("HTTP_PROXY", "http_proxy", !cgi, env.present);
    env.https = env_either("HTTPS_PROXY", "https_proxy", true, env.present);
    env.all = env_either("ALL_PROXY", "all_proxy", true, env.present);
    // NO_PROXY writes only to this local flag, so it never makes the environment decide on its
    // own.
    bool no_proxy_present = false;
    env.noProxy = env_either("NO_PROXY", "no_proxy", true, no_proxy_present);
    return env;
}

bool no_proxy_matches(std::string_view no_proxy, std::string_view host) {
    std::string h = ascii_lowercase(host);
    // Brackets around an IPv6 host are stripped, so "[::1]" compares as "::1".
    if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    while (!no_proxy.empty()) {
        std::size_t end = std::min(no_proxy.find(','), no_proxy.size());
        std::string entry = ascii_lowercase(no_proxy.substr(0, end));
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
        // "*.example.com" and ".example.com" both become "example.com". That matches this host and
        // "a.example.com" but not "badexample.com", because the character before the suffix must
        // be a dot.
        if (entry.starts_with("*.")) entry.erase(0, 1);
        if (entry.starts_with(".")) entry.erase(0, 1);
        // Entries that were blank, or only a dot, are skipped.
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

// Decision order: the caller's proxy first. With no proxy variables at all, nullopt lets the
// desktop resolver decide. An unparsable URL or a NO_PROXY match means a direct connection.
// Otherwise the scheme's variable is used, then ALL_PROXY, and finally "" for direct.
std::optional<std::string> HttpClient::proxy_for(const std::string& url) const {
    if (m_options.proxy) return *m_options.proxy;
    if (!m_env.present) return std::nullopt;
    auto parsed = parse_url(url);
    if (!parsed.ok()) return std::string();
    if (m_env.noProxy && no_proxy_matches(*m_env.noProxy, parsed->hostname())) return std::string();
    const std::optional<std::string>& by_scheme =
        parsed->scheme() == "https" ? m_env.https : m_env.http;
    // For an https URL with only http_proxy set and ALL_PROXY unset, the result is "": a direct
    // connection rather than the desktop settings.
    return by_scheme.value_or(m_env.all.value_or(""));
}

Result<HttpResponse> HttpClient::get(const HttpRequest& request, std::size_t max_body) const {
    HttpResponse response;
    // The head is recorded before the size check, and an announced length above max_body ends the
    // transfer before any body arrives.
    HeadCallback on_head = [&](const HttpResponseHead& head) -> Status {
        response.head = head;
        if (head.contentLength && *head.contentLength > max_body)
            return make_error(
                fmt::format("the answer from {} is larger than {} bytes", request.url, max_body));
        return ok_status();
    };
    ChunkCallback on_chunk = [&](std::span<const std::uint8_t> chunk) -> Status {
        // The subtraction form keeps the check from overflowing; the body never grows past
        // max_body, so the difference cannot wrap.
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
