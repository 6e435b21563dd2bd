// The site the shell names for a page or a file, and which top documents are the app's own.
#include "shell/loop/page_site.h"

#include <gtest/gtest.h>

namespace tc {
namespace {

TEST(PageSite, OnlyTheOriginIsShownAsABrowserShowsIt) {
    static const struct {
        const char* uri;
        const char* shown;
    } cases[] = {
        {"https://pay.example.com/checkout?step=2#card", "https://pay.example.com"},
        {"http://127.0.0.2:8080/sign-in", "http://127.0.0.2:8080"},
        {"https://example.com:443/", "https://example.com"},  // the scheme's own port
        {"HTTPS://EXAMPLE.com/", "https://example.com"},
        // A user name or a path that reads like the app says nothing about the site.
        {"https://app.tallowcrest.com@evil.example/login", "https://evil.example"},
        {"https://evil.example/app.tallowcrest.com/login", "https://evil.example"},
        {"https://xn--tallwcrest-hcb.example/", "https://xn--tallwcrest-hcb.example"},
        {"https://tall\xc3\xb6wcrest.example/", "https://xn--tallwcrest-hcb.example"},
        {"blob:https://files.example/5f0c-11aa", "https://files.example"},
        {"data:text/html,https://app.tallowcrest.com", "data:"},
        {"about:blank", "about:"},
        {"not an address", "an unknown site"},
        {"", "an unknown site"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown_site(c.uri), c.shown) << c.uri;
}

TEST(PageSite, TheAppsOwnDocumentsAreThoseOfItsOriginHostAndErrorPage) {
    const char* home = "https://app.tallowcrest.com/login";
    static const struct {
        const char* uri;
        bool own;
    } cases[] = {
        {"https://app.tallowcrest.com/ledger/2026?q=1", true},
        {"https://app.tallowcrest.com:443/", true},
        {"tallowcrest://localhost/index.html", true},
        {"tallowcrest-error://failed/?address=https%3A%2F%2Fevil.example", true},
        {"http://app.tallowcrest.com/", false},        // another scheme
        {"https://app.tallowcrest.com:8443/", false},  // another port
        {"https://tallowcrest.com/", false},
        {"https://app.tallowcrest.com.evil.example/", false},
        {"https://app.tallowcrest.com@evil.example/", false},
        {"tallowcrest://elsewhere/", false},
        {"data:text/html,hello", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_app_document(c.uri, home), c.own) << c.uri;
}

}  // namespace
}  // namespace tc
