/*
 * Checks parse_url against the conformance JSON data, origin equality and serialization, error
 * kinds and messages, default-port elision and the percent-encoding of ill-formed UTF-8. The JSON
 * is read raw and passed through replace_lone_surrogate_escapes so the JSON library accepts it.
 * Each object entry is then parsed, against its base when one is given, and compared component by
 * component, while string entries are skipped. The number of cases run and passed is printed and
 * stored as test properties.
 */
#include "support/url.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace tc {
namespace {

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The conformance data spells some inputs with lone UTF-16 surrogates. A browser hands the
// parser a scalar-value string, in which those have become U+FFFD; do the same so the JSON
// reader accepts the text.
std::string replace_lone_surrogate_escapes(const std::string& text) {
    auto escape_at = [&](std::size_t i) -> int {
        if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
        for (std::size_t k = i + 2; k < i + 6; ++k) {
            if (!is_hex(text[k])) return -1;
        }
        return std::stoi(text.substr(i + 2, 4), nullptr, 16);
    };
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        // A backslash in the last byte has nothing to pair with and is copied as it stands.
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i++];
            continue;
        }
        int unit = escape_at(i);
        // A high surrogate followed directly by a low surrogate escape is a valid pair, so all 12
        // bytes are copied unchanged.
        if (unit >= 0xd800 && unit <= 0xdbff) {
            int next = escape_at(i + 6);
            if (next >= 0xdc00 && next <= 0xdfff) {
                out.append(text, i, 12);
                i += 12;
                continue;
            }
        }
        // Any other surrogate, whether a high one without its low partner or a lone low one, is
        // replaced and its 6 bytes are consumed.
        if (unit >= 0xd800 && unit <= 0xdfff) {
            out += "\\uFFFD";
            i += 6;
            continue;
        }
        out.append(text, i, 2);
        i += 2;
    }
    return out;
}

TEST(Url, PassesWebPlatformTestData) {
    std::ifstream file(TC_TEST_DATA_DIR "/url/urltestdata.json", std::ios::binary);
    ASSERT_TRUE(file) << "cannot read urltestdata.json";
    std::stringstream text;
    text << file.rdbuf();
    auto cases = nlohmann::json::parse(replace_lone_surrogate_escapes(text.str()));

    int ran = 0, passed = 0;
    for (const auto& test : cases) {
        if (!test.is_object()) continue;  // comments
        ++ran;
        std::string input = test["input"];
        std::optional<Result<Url>> base;
        // A base that fails to parse is still stored, so the case below can count it as an
        // expected failure.
        if (test["base"].is_string()) base = parse_url(test["base"].get<std::string>());
        bool expect_failure = test.value("failure", false);
        SCOPED_TRACE("input: " + input +
                     (base ? "  base: " + test["base"].get<std::string>() : ""));

        if (base && !base->ok()) {
            // A case whose base does not parse can only fail.
            EXPECT_TRUE(expect_failure);
            passed += expect_failure;
            continue;
        }
        auto url = parse_url(input, base ? &base->value() : nullptr);
        // This branch handles both expected failures and unexpected parse errors. The case counts
        // as passed only when the parse result agrees with "failure", for example a failed parse
        // with expect_failure set to true.
        if (expect_failure || !url.ok()) {
            EXPECT_EQ(url.ok(), !expect_failure) << (url.ok() ? url->href() : url.error().debug());
            passed += url.ok() != expect_failure;
            continue;
        }
        const struct {
            const char* key;
            std::string actual;
        } components[] = {
            {"href", url->href()},
            {"protocol", url->protocol()},
            {"username", url->username()},
            {"password", url->password()},
            {"host", url->host()},
            {"hostname", url->hostname()},
            {"port", url->port()},
            {"pathname", url->pathname()},
            {"search", url->search()},
            {"hash", url->hash()},
            {"origin", url->origin().serialize()},
        };
        bool all_equal = true;
        for (const auto& component : components) {
            // Keys absent from a case carry no expectation and are skipped.
            if (!test.contains(component.key)) continue;
            EXPECT_EQ(component.actual, test[component.key].get<std::string>()) << component.key;
            all_equal = all_equal && component.actual == test[component.key].get<std::string>();
        }
        passed += all_equal;
    }
    std::cout << "urltestdata.json: " << ran << " cases ran, " << passed << " passed\n";
    RecordProperty("cases_ran", ran);
    RecordProperty("cases_passed", passed);
    // The count guards against a truncated or wrongly located data file making the run trivially
    // pass.
    EXPECT_GT(ran, 500);
    EXPECT_EQ(passed, ran);
}

// Origins ignore path, query and fragment, fold host case and treat https port 443 as no port. The
// scheme and any non-default port still separate them.
TEST(Url, OriginsOfTheCommandBridge) {
    static const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"https://host:443/x", "https://host/", true},
        {"https://HOST/a?q#f", "https://host/b", true},
        {"http://host/", "https://host/", false},
        {"https://host:8443/", "https://host/", false},
        {"https://host/", "https://other/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        auto a = parse_url(c.a);
        auto b = parse_url(c.b);
        ASSERT_TRUE(a.ok() && b.ok());
        EXPECT_FALSE(a->origin().opaque);
        EXPECT_EQ(a->origin() == b->origin(), c.same);
    }
    auto https = parse_url("https://host:8443/").value().origin();
    EXPECT_EQ(https.scheme, "https");
    EXPECT_EQ(https.host, "host");
    EXPECT_EQ(https.port, 8443);
    EXPECT_EQ(https.serialize(), "https://host:8443");

    // Schemes without a tuple origin, file included, give an opaque origin that serializes as
    // "null".
    for (const char* opaque :
         {"data:text/plain,x", "about:blank", "file:///etc/passwd", "blob:null/x"}) {
        auto origin = parse_url(opaque).value().origin();
        EXPECT_TRUE(origin.opaque) << opaque;
        EXPECT_EQ(origin.serialize(), "null") << opaque;
    }
}

TEST(Url, ErrorsNameTheirKind) {
    static const struct {
        const char* input;
        const char* debug_form;
        const char* message;
    } cases[] = {
        {"http://host:65536/", "InvalidPort", "invalid port number"},
        {"http://host:8o/", "InvalidPort", "invalid port number"},
        {"http://user@/", "EmptyHost", "empty host"},
        {"http:///", "EmptyHost", "empty host"},
        {"/relative", "RelativeUrlWithoutBase", "relative URL without a base"},
        {"http://[::1/", "InvalidIpv6Address", "invalid IPv6 address"},
        {"http://[1:2:3:4:5:6:7:8:9]/", "InvalidIpv6Address", "invalid IPv6 address"},
        {"http://xn--a.com/", "IdnaError", "invalid international domain name"},
        {"http://a%25b/", "InvalidDomainCharacter", "invalid domain character"},
        {"http://1.2.3.256/", "InvalidIpv4Address", "invalid IPv4 address"},
    };
    for (const auto& c : cases) {
        auto url = parse_url(c.input);
        ASSERT_FALSE(url.ok()) << c.input << " -> " << url->href();
        EXPECT_EQ(url.error().debug(), c.debug_form) << c.input;
        EXPECT_EQ(url.error().message, c.message) << c.input;
    }
}

TEST(Url, ExplicitPortIsKeptUnlessDefault) {
    EXPECT_EQ(parse_url("http://h:8080/").value().port_number(), 8080);
    EXPECT_EQ(parse_url("http://h:80/").value().port_number(), std::nullopt);
    // The default port is dropped and the scheme lowercased, so both texts compare equal.
    EXPECT_EQ(parse_url("http://h:80/").value(), parse_url("HTTP://h/").value());
}

TEST(Url, IllFormedUtf8BecomesReplacementCharacter) {
    // Broken sequences in the path are encoded as U+FFFD, never passed through raw.
    auto url = parse_url("http://h/a\xC3(\xED\xA0\x80");
    ASSERT_TRUE(url.ok());
    // The truncated two-byte lead yields one replacement before "(", and the three-byte sequence
    // yields one per byte. Each replacement character is written as %EF%BF%BD.
    EXPECT_EQ(url->pathname(), "/a%EF%BF%BD(%EF%BF%BD%EF%BF%BD%EF%BF%BD");
}

}  // namespace
}  // namespace tc
