#include "shell/bridge/page_origin.h"

namespace tc {

bool is_local_address(const Url& address, const Url* distribution_url) {
    Origin origin = address.origin();
    if (origin.opaque) return false;
    if (origin.scheme == kBuiltInAppScheme && origin.host == kBuiltInAppHost) return true;
    if (distribution_url == nullptr) return false;
    Origin expected = distribution_url->origin();
    return !expected.opaque && origin == expected;
}

PageOrigin classify_top_level_address(std::string_view address, const Url* distribution_url) {
    PageOrigin result;
    auto parsed = parse_url(address);
    if (!parsed.ok()) return result;
    result.local = is_local_address(*parsed, distribution_url);
    result.address = std::move(parsed).value();
    return result;
}

PageOrigin classify_origin_header(const std::string* origin_header, const Url* distribution_url) {
    if (origin_header == nullptr || *origin_header == "null") return {};
    return classify_top_level_address(*origin_header, distribution_url);
}

}  // namespace tc
