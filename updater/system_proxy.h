// The desktop's proxy settings for one address (GNOME settings and the like, through
// GLib's proxy resolver). Blocking; called by the HTTP client on a worker thread.
#pragma once

#include <optional>
#include <string>

namespace tc {

// The proxy address to use for `url`, or nullopt for a direct connection (also when the
// settings cannot be read).
std::optional<std::string> system_proxy_for(const std::string& url);

}  // namespace tc
