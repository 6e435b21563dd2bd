#include "shell/bridge/page_origin.h"

#include <algorithm>

namespace tc {

std::string built_in_app_address() {
    return std::string(kBuiltInAppScheme) + "://" + kBuiltInAppHost + "/";
}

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

std::vector<std::string> local_origin_texts(const Url* distribution_url) {
    std::vector<std::string> texts;
    // An opaque origin serialises as "null", which is never Local.
    if (distribution_url != nullptr) {
        Origin origin = distribution_url->origin();
        if (!origin.opaque) texts.push_back(origin.serialize());
    }
    texts.push_back(std::string(kBuiltInAppScheme) + "://" + kBuiltInAppHost);
    // Only texts that the full classification finds Local may take the short way.
    std::erase_if(texts, [&](const std::string& text) {
        return !classify_committed_address(text, distribution_url).local;
    });
    return texts;
}

PageOrigin classify_origin_header(const std::string* origin_header, const Url* distribution_url,
                                  std::span<const std::string> local_texts) {
    // Parsing the header costs more than the rest of a trivial call; the hosted page sends
    // the same text every time.
    if (origin_header != nullptr &&
        std::find(local_texts.begin(), local_texts.end(), *origin_header) != local_texts.end()) {
        return PageOrigin{.local = true, .address = std::nullopt};
    }
    return classify_origin_header(origin_header, distribution_url);
}

PageOrigin classify_committed_document(std::string_view address, const std::string& document_origin,
                                       const Url* distribution_url,
                                       std::span<const std::string> local_texts) {
    PageOrigin own = classify_origin_header(&document_origin, distribution_url, local_texts);
    if (!own.local && !own.address) return own;
    PageOrigin committed = classify_committed_address(address, distribution_url);
    committed.local = committed.local && own.local;
    return committed;
}

}  // namespace tc
