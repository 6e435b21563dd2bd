// How the shell names the site of a page or a file in its own widgets (the origin strip, the
// download notice): as a browser's address bar names an origin. Addresses come from pages and
// servers (untrusted); only the origin is ever shown, never a path or user name that could be
// made to read like another site. Called by the GTK layer; toolkit-free.
#pragma once

#include <string>
#include <string_view>

namespace tc {

// The scheme of the shell's own page for a failed load.
inline constexpr std::string_view kErrorPageScheme = "tallowcrest-error";

// "https://example.com", "http://127.0.0.2:8080" (a port only when it is not the scheme's own;
// a blob: address by the origin that made it); just the scheme ("data:", "about:") for an
// address without such an origin; "an unknown site" for text that is no address.
std::string shown_site(std::string_view uri);

// Whether the document at `uri` is the app's own, where the strip has nothing to say: on the
// origin of `home` (the hosted app's address), on the shell's built-in application host, or
// the shell's error page.
bool is_app_document(std::string_view uri, std::string_view home);

}  // namespace tc
