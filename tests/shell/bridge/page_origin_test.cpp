#include "shell/bridge/page_origin.h"

#include <gtest/gtest.h>

namespace tc {
namespace {

TEST(PageOrigin, ClassifiesAddresses) {
    Url distribution = parse_url("https://app.example.com/login").value();
    static const struct {
        const char* origin;  // nullptr: no Origin header
        bool local;
    } cases[] = {
        {"https://app.example.com", true},
        {"https://app.example.com:443", true},  // the default port is the same origin
        {"https://APP.example.com", true},
        {"https://app.example.com:8443", false},
        {"http://app.example.com", false},
        {"https://other.example.com", false},
        {"https://app.example.com.evil.test", false},
        // The built-in host is a scheme of the shell's own; *.localhost names are loopback
        // addresses that any local process may serve.
        {"tallowcrest://localhost", true},
        {"tallowcrest://other", false},
        {"http://shell.localhost", false},
        {"http://shell.localhost:1234", false},
        {"https://shell.localhost", false},
        {"http://app.localhost", false},
        {"null", false},
        {nullptr, false},
        {"not a url", false},
    };
    for (const auto& c : cases) {
        std::string header = c.origin ? c.origin : "";
        PageOrigin origin = classify_origin_header(c.origin ? &header : nullptr, &distribution);
        EXPECT_EQ(origin.local, c.local) << (c.origin ? c.origin : "(none)");
    }
}

TEST(PageOrigin, TopLevelAddressAndLoopbackPorts) {
    Url distribution = parse_url("http://127.0.0.1:8123/index.html").value();
    EXPECT_TRUE(classify_committed_address("http://127.0.0.1:8123/other?q", &distribution).local);
    EXPECT_FALSE(classify_committed_address("http://127.0.0.1:8124/index.html", &distribution).local);
    EXPECT_FALSE(classify_committed_address("about:blank", &distribution).local);
    EXPECT_FALSE(classify_committed_address("http://127.0.0.1:8123/", nullptr).local);
    auto remote = classify_committed_address("http://localhost:9/x", &distribution);
    ASSERT_TRUE(remote.address.has_value());
    EXPECT_EQ(remote.address->href(), "http://localhost:9/x");
    // A *.localhost address is Local only as the configured hosted address itself.
    Url on_localhost = parse_url("http://app.localhost:8123/").value();
    EXPECT_TRUE(classify_committed_address("http://app.localhost:8123/x", &on_localhost).local);
    EXPECT_FALSE(classify_committed_address("http://app.localhost:8124/x", &on_localhost).local);
    EXPECT_TRUE(classify_committed_address(built_in_app_address() + "index.html", nullptr).local);
}

}  // namespace
}  // namespace tc
