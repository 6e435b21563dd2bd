// Classifies the page that made a bridge call as the hosted application's own (Local)
// or any other (Remote). The bridge's first check on every call; the address comes from
// the transport (never from what the page wrote into the call).
#pragma once

#include "shell/loop/ipc.h"
#include "support/url.h"

#include <optional>
#include <string_view>

namespace tc {

struct PageOrigin {
    bool local = false;
    // The calling page's address when one could be parsed; absent for a missing or
    // "null" Origin header.
    std::optional<Url> address;
};

// The built-in application host's root address ("tallowcrest://localhost/").
std::string built_in_app_address();

// Local when the address has the scheme, host and port of `distribution_url`, or is on the
// built-in application host (a scheme of the shell's own, never the network). Any
// `*.localhost` host on http(s) is Remote unless it is the hosted address itself: here such
// names resolve to loopback, where any local process could serve them.
bool is_local_address(const Url& address, const Url* distribution_url);

// Transport 1: from the request's Origin header (nullptr when the request has none).
PageOrigin classify_origin_header(const std::string* origin_header, const Url* distribution_url);

// Transport 2: from the address of the document committed in the web view's top frame.
PageOrigin classify_committed_address(std::string_view address, const Url* distribution_url);

}  // namespace tc
