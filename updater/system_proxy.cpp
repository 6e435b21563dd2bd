/*
 * Asks GLib's default proxy resolver for one URL's proxy and keeps only the first entry of its
 * answer, treating a missing resolver, an error or an empty list as no proxy. The two deleters let
 * unique_ptr free the returned string vector and error.
 */
#include "updater/system_proxy.h"

#include <gio/gio.h>

#include <memory>

namespace tc {
namespace {

struct StrvFree {
    void operator()(gchar** v) const { g_strfreev(v); }
};
struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};

}  // namespace

std::optional<std::string> system_proxy_for(const std::string& url) {
    GProxyResolver* resolver = g_proxy_resolver_get_default();  // not owned
    if (resolver == nullptr) return std::nullopt;
    GError* raw_error = nullptr;
    std::unique_ptr<gchar*, StrvFree> proxies(
        g_proxy_resolver_lookup(resolver, url.c_str(), nullptr, &raw_error));
    std::unique_ptr<GError, ErrorFree> error(raw_error);
    if (error || !proxies || proxies.get()[0] == nullptr) return std::nullopt;
    std::string first = proxies.get()[0];
    if (first == "direct://") return std::nullopt;
    return first;
}

}  // namespace tc
