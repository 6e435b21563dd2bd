// Proxy choice with a real proxy on 127.0.0.1 that records each request line.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/updater/update_peers.h"
#include "updater/check.h"
#include "updater/http_client.h"

namespace tc {
namespace {

using testing::UpdatePeers;
using testing::UpdateServer;

// Every variable a case may set, plus REQUEST_METHOD. Clearing all of them before and after each
// client keeps one case's settings from reaching the next case or a later test.
const char* const kProxyVariables[] = {"HTTP_PROXY",  "http_proxy", "HTTPS_PROXY",
                                       "https_proxy", "ALL_PROXY",  "all_proxy",
                                       "NO_PROXY",    "no_proxy",   "REQUEST_METHOD"};

void clear_proxy_variables() {
    for (const char* name : kProxyVariables) unsetenv(name);
}

// Each case sets only its own variables, builds a client, clears them again and then fetches the
// manifest. The recording proxy's log shows the route: a CONNECT line for https, a GET line with
// the full address for plain http, or nothing when the proxy was bypassed.
TEST(UpdateProxy, EnvironmentDecidesWhenTheClientIsBuilt) {
    auto& peers = UpdatePeers::get();
    testing::write_file(
        peers.served + "/manifest.json",
        R"({"version": "2.0.0", "url": "https://127.0.0.1/p", "signature": "c2ln"})");
    // Removed before each case, so reading it gives an empty string when the proxy saw no request.
    std::string log = peers.dir + "/proxy.log";
    UpdateServer proxy("proxy", log);
    UpdateServer plain("http", peers.served);
    std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
    // An https request through a proxy appears only as a tunnel request to the HTTPS server's host
    // and port.
    std::string connect =
        "CONNECT 127.0.0.1:" + std::to_string(peers.https->port()) + " HTTP/1.1\n";
    // A plain request through a proxy names the whole address in its request line, not just the
    // path.
    std::string plain_get = "GET " + plain.url("/files/manifest.json") + " HTTP/1.1\n";

    const struct {
        const char* name;
        std::vector<std::pair<const char*, std::string>> variables;
        bool plain_http;
        std::string proxy_saw;  // "" = the proxy saw nothing
    } cases[] = {
        {"HTTPS_PROXY", {{"HTTPS_PROXY", proxy_url}}, false, connect},
        {"https_proxy", {{"https_proxy", proxy_url}}, false, connect},
        {"ALL_PROXY", {{"ALL_PROXY", proxy_url}}, false, connect},
        {"NO_PROXY bypasses",
         {{"HTTPS_PROXY", proxy_url}, {"NO_PROXY", "localhost,127.0.0.1"}},
         false,
         ""},
        {"no_proxy bypasses", {{"https_proxy", proxy_url}, {"no_proxy", "*"}}, false, ""},
        {"HTTP_PROXY not for https", {{"HTTP_PROXY", proxy_url}}, false, ""},
        {"HTTP_PROXY for http", {{"HTTP_PROXY", proxy_url}}, true, plain_get},
        {"HTTP_PROXY ignored under REQUEST_METHOD",
         {{"HTTP_PROXY", proxy_url}, {"REQUEST_METHOD", "GET"}},
         true,
         ""},
        {"http_proxy kept under REQUEST_METHOD",
         {{"http_proxy", proxy_url}, {"REQUEST_METHOD", "GET"}},
         true,
         plain_get},
    };
    for (const auto& c : cases) {
        clear_proxy_variables();
        std::filesystem::remove(log);
        for (const auto& [name, value] : c.variables) setenv(name, value.c_str(), 1);
        // No proxy of its own and no relaxed certificate checks; the third flag allows plain http
        // only for the plain cases.
        HttpClient client(HttpClientOptions{false, false, c.plain_http, std::nullopt});
        clear_proxy_variables();  // read at construction: later changes do not matter
        std::string url = c.plain_http ? plain.url("/files/manifest.json")
                                       : peers.https->url("/files/manifest.json");
        auto response =
            client.get(HttpRequest{url, {}, std::chrono::milliseconds(10'000), {}, nullptr}, 4096);
        EXPECT_EQ(testing::read_file(log), c.proxy_saw) << c.name;
        ASSERT_TRUE(response.ok()) << c.name << ": " << response.error().message;
        // Our recording proxy answers plain requests with 502 itself.
        EXPECT_EQ(response->head.status, c.proxy_saw.starts_with("GET") ? 502 : 200) << c.name;
    }

    // The call's own proxy replaces the environment, also for the check.
    clear_proxy_variables();
    std::filesystem::remove(log);
    // "*" bypasses any proxy taken from the environment, so a CONNECT in the log can only come
    // from options.proxy.
    setenv("NO_PROXY", "*", 1);
    JsonValue entry = {{"endpoints", {peers.https->url("/files/manifest.json")}},
                       {"pubkey", peers.key.pubkeyBase64}};
    CheckOptions options;
    options.currentVersion = "1.0.2";
    options.proxy = proxy_url;
    auto result = check_for_update(parse_config(entry).value(), options);
    clear_proxy_variables();
    ASSERT_TRUE(result.ok()) << result.error().message;
    // 2.0.0 is newer than 1.0.2, so a release must be offered.
    EXPECT_TRUE(result->has_value());
    EXPECT_EQ(testing::read_file(log), connect);
}

// A bare domain also matches its subdomains but not a longer name that merely ends with it. A port
// in an entry does not stop a match on the host alone. Comparison ignores case, and an empty list
// matches nothing.
TEST(UpdateProxy, NoProxyMatching) {
    static const struct {
        const char* list;
        const char* host;
        bool matches;
    } cases[] = {
        {"*", "anything.example", true},
        {"example.com", "example.com", true},
        {"example.com", "updates.example.com", true},
        {".example.com", "updates.example.com", true},
        {"example.com", "badexample.com", false},
        {"a.test, 127.0.0.1:8443", "127.0.0.1", true},
        {"[::1]", "[::1]", true},
        {"EXAMPLE.com", "Example.COM", true},
        {"", "example.com", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(no_proxy_matches(c.list, c.host), c.matches) << c.list << " / " << c.host;
}

}  // namespace
}  // namespace tc
