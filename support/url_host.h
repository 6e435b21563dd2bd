// Host parsing for the URL parser: domains (through IDNA), IPv4, IPv6 and opaque hosts.
// Internal to support/url*.cpp; input is untrusted text.
#pragma once

#include <string>
#include <string_view>

#include "support/result.h"

namespace tc::url_detail {

// Parses a host and returns its serialisation ("example.com", "10.0.0.1", "[::1]", or an
// opaque host for non-special schemes when `is_opaque`).
Result<std::string> parse_host(std::string_view input, bool is_opaque);

}  // namespace tc::url_detail
