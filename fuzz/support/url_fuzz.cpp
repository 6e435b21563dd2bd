// Addresses come from pages, servers and configuration: any bytes must parse or fail
// cleanly, alone or against a base, and a parsed URL's href must read back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "support/url.h"

namespace {

void check(const tc::Result<tc::Url>& url) {
    if (!url.ok()) return;
    // Touch every getter; the origin of a blob: URL parses its path again.
    std::string all = url->protocol() + url->username() + url->password() + url->host() +
                      url->hostname() + url->port() + url->pathname() + url->search() +
                      url->hash() + url->origin().serialize();
    (void)all;
    auto again = tc::parse_url(url->href());
    if (!again.ok() || again->href() != url->href()) {
        std::fprintf(stderr, "href does not read back: %s -> %s\n", url->href().c_str(),
                     again.ok() ? again->href().c_str() : again.error().debug().c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const tc::Url http_base =
        tc::parse_url("https://user:pw@example.com:8443/a/b/c?q#f").value();
    static const tc::Url file_base = tc::parse_url("file:///C:/dir/file.txt").value();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check(tc::parse_url(text));
    check(tc::parse_url(text, &http_base));
    check(tc::parse_url(text, &file_base));
    return 0;
}
