/*
 * Names a page's site by parsing its address and taking its origin, and decides whether a document
 * is the app's own by comparing origins with the home address.
 */
#include "shell/loop/page_site.h"

#include <optional>

#include "shell/loop/ipc.h"
#include "support/url.h"

namespace tc {

namespace {

// Two addresses are the same site when they have the same (tuple) origin.
std::optional<Origin> tuple_origin(std::string_view uri) {
    auto url = parse_url(uri);
    if (!url || url->origin().opaque) return std::nullopt;
    return url->origin();
}

}  // namespace

std::string shown_site(std::string_view uri) {
    auto url = parse_url(uri);
    if (!url) return "an unknown site";
    // An opaque origin has no host to show, so only the scheme is returned.
    if (const Origin origin = url->origin(); !origin.opaque) return origin.serialize();
    return url->protocol();
}

bool is_app_document(std::string_view uri, std::string_view home) {
    if (auto url = parse_url(uri)) {
        if (url->scheme() == kErrorPageScheme) return true;
        if (url->scheme() == kBuiltInAppScheme) return url->hostname() == kBuiltInAppHost;
    }
    // If home fails to parse or is opaque, its nullopt never equals a present origin.
    const auto origin = tuple_origin(uri);
    return origin && origin == tuple_origin(home);
}

}  // namespace tc
