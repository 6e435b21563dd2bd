// Classifies the page that made a bridge call as the hosted application's own (Local)
// or any other (Remote). The bridge's first check on every call; the address comes from
// the transport (never from what the page wrote into the call).
#pragma once

#include "support/url.h"

#include <optional>
#include <string_view>

namespace tc {

// The built-in application host; its pages count as local whatever their port and path.
inline constexpr std::string_view kBuiltInAppHost = "shell.localhost";
inline constexpr std::string_view kBuiltInAppScheme = "http";

struct PageOrigin {
    bool local = false;
    // The calling page's address when one could be parsed; absent for a missing or
    // "null" Origin header.
    std::optional<Url> address;
};

// Local when the address has the scheme, host and port of `distribution_url`, or the
// scheme and host of the built-in application host.
bool is_local_address(const Url& address, const Url* distribution_url);

// Transport 1: from the request's Origin header (nullptr when the request has none).
PageOrigin classify_origin_header(const std::string* origin_header, const Url* distribution_url);

// Transport 2: from the web view's current top-level address.
PageOrigin classify_top_level_address(std::string_view address, const Url* distribution_url);

}  // namespace tc
