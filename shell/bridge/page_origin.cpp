#include "shell/bridge/page_origin.h"

namespace tc {

std::string built_in_app_address() { return std::string(kBuiltInAppScheme) + "://" + kBuiltInAppHost + "/"; }

bool is_local_address(const Url& address, const Url* distribution_url) {
    // The scheme is not a special one, so its origin is opaque; its scheme and host name it.
    if (address.scheme() == kBuiltInAppScheme) return address.hostname() == kBuiltInAppHost;
    Origin origin = address.origin();
    if (origin.opaque || distribution_url == nullptr) return false;
    Origin expected = distribution_url->origin();
    return !expected.opaque && origin == expected;
}

PageOrigin classify_committed_address(std::string_view address, const Url* distribution_url) {
    PageOrigin result;
    auto parsed = parse_url(address);
    if (!parsed.ok()) return result;
    result.local = is_local_address(*parsed, distribution_url);
    result.address = std::move(parsed).value();
    return result;
}

PageOrigin classify_origin_header(const std::string* origin_header, const Url* distribution_url) {
    if (origin_header == nullptr || *origin_header == "null") return {};
    return classify_committed_address(*origin_header, distribution_url);
}

}  // namespace tc
