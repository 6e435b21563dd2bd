// URL parsing and serialisation as web browsers do it (WHATWG URL Standard), and origins.
// Called wherever an address from configuration, a page or a server is read; input is
// untrusted outside text, failures come back as error values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace tc {

// The (scheme, host, port) tuple of a URL, or an opaque origin. Opaque origins carry no
// fields, so they compare equal to each other here; callers that grant access must check
// `opaque` first.
struct Origin {
    bool opaque = true;
    std::string scheme;
    std::string host;  // serialised host
    std::optional<std::uint16_t> port;

    // "scheme://host[:port]", or "null" when opaque.
    std::string serialize() const;
    bool operator==(const Origin&) const = default;
};

class Url {
public:
    const std::string& href() const { return m_href; }
    std::string protocol() const { return m_scheme + ":"; }
    const std::string& scheme() const { return m_scheme; }
    const std::string& username() const { return m_username; }
    const std::string& password() const { return m_password; }
    // host[:port]; "" when the URL has no host.
    std::string host() const;
    std::string hostname() const { return m_host.value_or(""); }
    // Decimal port, "" when none (a scheme's default port is never kept).
    std::string port() const;
    std::optional<std::uint16_t> port_number() const { return m_port; }
    std::string pathname() const;
    // "?query" / "#fragment", "" when absent or empty.
    std::string search() const;
    std::string hash() const;
    Origin origin() const;

    bool operator==(const Url& other) const { return m_href == other.m_href; }

private:
    friend class UrlParser;
    Url() = default;
    std::string serialize() const;

    std::string m_scheme;
    std::string m_username;
    std::string m_password;
    std::optional<std::string> m_host;  // serialised: domain, IPv4, [IPv6], opaque or ""
    std::optional<std::uint16_t> m_port;
    std::vector<std::string> m_path;
    std::optional<std::string>
        m_opaque_path;  // set for URLs like "mailto:x" whose path is one text
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
    std::string m_href;
};

// Parses `input` (UTF-8; ill-formed sequences count as U+FFFD), relative to `base` if given.
Result<Url> parse_url(std::string_view input, const Url* base = nullptr);

// Decodes %XX escapes; a '%' not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace tc
