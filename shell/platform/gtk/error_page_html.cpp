// The error page's document. Everything in it is written here; the failed address and the
// reason are escaped, so they stay text. It runs no script (its policy allows none), loads
// nothing, and follows the desktop's light or dark style, which WebKitGTK hands to pages as
// prefers-color-scheme (from gtk-application-prefer-dark-theme and the theme's name).
#include <algorithm>

#include "shell/platform/gtk/gtk_error_page.h"

namespace tc::gtk {

namespace {

constexpr const char* kUnreachableText =
    "TallowCrest can't reach its server. Check your internet connection.";
constexpr const char* kNotSecureText =
    "The connection to TallowCrest's server is not secure, so TallowCrest stopped it. Try "
    "another network, or ask your network administrator.";

constexpr const char* kHead = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; form-action 'none'; base-uri 'none'">
<meta name="color-scheme" content="light dark">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>TallowCrest</title>
<style>
:root { --bg: #f6f5f4; --fg: #2e3436; --muted: #5e6668; --accent: #1c71d8; --on-accent: #ffffff; }
@media (prefers-color-scheme: dark) {
  :root { --bg: #242424; --fg: #eeeeec; --muted: #a8acad; --accent: #3584e4; }
}
html { background: var(--bg); color: var(--fg); }
body { margin: 0; min-height: 100vh; display: flex; box-sizing: border-box;
  font: 16px/1.5 system-ui, Cantarell, "Noto Sans", "DejaVu Sans", sans-serif; }
main { margin: auto; box-sizing: border-box; width: 100%; max-width: 36rem; padding: 2rem 1.5rem;
  overflow-wrap: anywhere; }
h1 { margin: 0 0 0.75rem; font-size: 1.75rem; font-weight: 600; line-height: 1.2; }
p { margin: 0 0 1rem; }
.reason { margin-bottom: 1.5rem; font-size: 0.8rem; color: var(--muted); }
.button { display: inline-block; padding: 0.5rem 1.25rem; border-radius: 6px; font-weight: 600;
  background: var(--accent); color: var(--on-accent); text-decoration: none; }
.button:hover { filter: brightness(1.1); }
.button:focus-visible { outline: 2px solid var(--fg); outline-offset: 2px; }
</style>
</head>
<body>
<main>
<h1>TallowCrest</h1>
)";

std::string escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string error_page_html(const LoadFailure& failure) {
    std::string html = kHead;
    html += "<p class=\"what\">";
    html += failure.kind == LoadFailure::Kind::NotSecure ? kNotSecureText : kUnreachableText;
    html += "</p>\n<p class=\"reason\">" + escaped(failure.reason) + "</p>\n";
    // The link names the one address this document may go to; the shell carries it out.
    html += "<a class=\"button\" href=\"" + escaped(failure.address) + "\">Try again</a>\n";
    html += "</main>\n</body>\n</html>\n";
    return html;
}

std::chrono::seconds retry_delay(unsigned attempt) {
    constexpr std::chrono::seconds kFirst{3};
    constexpr std::chrono::seconds kLongest{60};
    if (attempt >= 5) return kLongest;
    return std::min(kFirst * (1 << attempt), kLongest);
}

}  // namespace tc::gtk
