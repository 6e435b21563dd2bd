// Classifies the page that made a bridge call as the hosted application's own (Local)
// or any other (Remote). The bridge's first check on every call; the address comes from
// the transport (never from what the page wrote into the call).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/loop/ipc.h"
#include "support/url.h"

namespace tc {

struct PageOrigin {
    bool local = false;
    // The calling page's address when one could be parsed; absent for a missing or
    // "null" Origin header, and for a Local header recognised by its exact text.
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

// The Origin header texts of the Local pages, exactly as a web engine writes them (the
// serialised origin of `distribution_url`, and the built-in application host's). A header
// with one of these texts is Local without being parsed; computed once per run.
std::vector<std::string> local_origin_texts(const Url* distribution_url);

// Transport 1, the per-call form: a header that equals one of `local_texts` byte for byte is
// Local at once; any other text takes the full classification above, with the same result.
PageOrigin classify_origin_header(const std::string* origin_header, const Url* distribution_url,
                                  std::span<const std::string> local_texts);

// Transport 2: from the address of the document committed in the web view's top frame.
PageOrigin classify_committed_address(std::string_view address, const Url* distribution_url);

// Transport 2, the whole test: the committed address and the document's own origin as the
// shell's script world read it (`self.origin`, "null" when opaque; the same text an Origin
// header would carry). Local only when both are; an opaque origin is Remote without an
// address, whatever the address says.
PageOrigin classify_committed_document(std::string_view address, const std::string& document_origin,
                                       const Url* distribution_url,
                                       std::span<const std::string> local_texts);

}  // namespace tc
