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
        // The shell's error page is its own content, but no page of the application.
        {"tallowcrest-error://page", false},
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

// The short way for the exact Local header text must agree with the full classification
// for every header, whatever the hosted address looks like.
TEST(PageOrigin, ExactLocalTextAgreesWithFullClassification) {
    static const char* const hosted[] = {
        "https://app.example.com/login",
        "https://APP.Example.com:443/",
        "http://127.0.0.1:8123/index.html",
        "https://bücher.example/",
        "http://[::1]:8080/",
        "file:///srv/index.html",
        "tallowcrest://localhost/",
    };
    static const char* const headers[] = {
        "https://app.example.com",
        "https://app.example.com/",
        "https://APP.example.com",
        "HTTPS://app.example.com",
        "https://app.example.com:443",
        "https://app.example.com:0443",
        "https://app.example.com.",
        " https://app.example.com",
        "http://127.0.0.1:8123",
        "http://127.0.0.1:8123/",
        "http://127.1:8123",
        "http://127.0.0.1:80",
        "https://xn--bcher-kva.example",
        "https://bücher.example",
        "https://BÜCHER.example",
        "http://[::1]:8080",
        "http://[0:0::1]:8080",
        "null",
        "file://",
        "tallowcrest://localhost",
        "tallowcrest://LOCALHOST",
        "tallowcrest://localhost/",
        "http://shell.localhost",
        "",
    };
    for (const char* address : hosted) {
        Url distribution = parse_url(address).value();
        std::vector<std::string> texts = local_origin_texts(&distribution);
        for (const std::string& text : texts) {
            EXPECT_TRUE(classify_origin_header(&text, &distribution).local)
                << address << " / " << text;
        }
        for (const char* header_text : headers) {
            std::string header = header_text;
            PageOrigin full = classify_origin_header(&header, &distribution);
            PageOrigin fast = classify_origin_header(&header, &distribution, texts);
            EXPECT_EQ(fast.local, full.local) << address << " / " << header;
            if (!fast.local) {
                EXPECT_EQ(fast.address.has_value(), full.address.has_value())
                    << address << " / " << header;
            }
        }
    }
    // The hosted page's own header takes the short way.
    Url distribution = parse_url("https://APP.Example.com:443/login").value();
    EXPECT_EQ(local_origin_texts(&distribution),
              (std::vector<std::string>{"https://app.example.com", "tallowcrest://localhost"}));
    EXPECT_EQ(local_origin_texts(nullptr), std::vector<std::string>{"tallowcrest://localhost"});
    EXPECT_EQ(
        classify_origin_header(nullptr, &distribution, local_origin_texts(&distribution)).local,
        false);
}

TEST(PageOrigin, TopLevelAddressAndLoopbackPorts) {
    Url distribution = parse_url("http://127.0.0.1:8123/index.html").value();
    EXPECT_TRUE(classify_committed_address("http://127.0.0.1:8123/other?q", &distribution).local);
    EXPECT_FALSE(
        classify_committed_address("http://127.0.0.1:8124/index.html", &distribution).local);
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

// Transport 2: a document is Local only when both its address and its own origin are. A
// sandboxed document at the hosted address has the opaque origin "null": Remote, and without
// the hosted address to show for it.
TEST(PageOrigin, CommittedDocumentNeedsBothItsAddressAndItsOwnOrigin) {
    Url distribution = parse_url("http://127.0.0.1:8123/index.html").value();
    const std::vector<std::string> texts = local_origin_texts(&distribution);
    static const struct {
        const char* address;
        const char* own_origin;
        bool local;
        const char* remote_address;  // nullptr: none
    } cases[] = {
        {"http://127.0.0.1:8123/x", "http://127.0.0.1:8123", true, nullptr},
        {"http://127.0.0.1:8123/x", "null", false, nullptr},
        {"http://127.0.0.1:8123/x", "", false, nullptr},
        {"http://127.0.0.1:8123/x", "http://127.0.0.2:8123", false, "http://127.0.0.1:8123/x"},
        {"http://127.0.0.2:8123/x", "http://127.0.0.1:8123", false, "http://127.0.0.2:8123/x"},
        {"http://127.0.0.2:8123/x", "http://127.0.0.2:8123", false, "http://127.0.0.2:8123/x"},
        {"about:blank", "http://127.0.0.1:8123", false, "about:blank"},
        {"tallowcrest://localhost/a", "tallowcrest://localhost", true, nullptr},
        {"tallowcrest-error://page/", "null", false, nullptr},
    };
    for (const auto& c : cases) {
        PageOrigin origin =
            classify_committed_document(c.address, c.own_origin, &distribution, texts);
        EXPECT_EQ(origin.local, c.local) << c.address << " / " << c.own_origin;
        if (c.local) continue;
        EXPECT_EQ(origin.address ? origin.address->href() : std::string("(none)"),
                  c.remote_address ? c.remote_address : "(none)")
            << c.address << " / " << c.own_origin;
    }
}

}  // namespace
}  // namespace tc
