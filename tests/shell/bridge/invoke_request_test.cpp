#include "shell/bridge/invoke_request.h"

#include <gtest/gtest.h>

namespace tc {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(SchemeRequest, DecodesKeyHeadersAndJsonBody) {
    HeaderList headers = {{"content-type", "application/json; charset=utf-8"},
                          {"Shell-Callback", "12"},
                          {"SHELL-ERROR", "4294967295"},
                          {"Shell-Invoke-Key", "k3y"},
                          {"X-Own", "v"}};
    auto request = decode_scheme_request("POST", "ipc://localhost/plugin%3Awindow%7Ctitle?x#y", headers,
                                         bytes_of(R"({"a":[1,2]})"));
    ASSERT_TRUE(request.ok()) << request.error().message;
    EXPECT_EQ(request->cmd, "plugin:window|title");
    EXPECT_EQ(request->callback, 12u);
    EXPECT_EQ(request->error, 4294967295u);
    EXPECT_EQ(request->invoke_key, "k3y");
    EXPECT_EQ(std::get<JsonValue>(request->body), JsonValue::parse(R"({"a":[1,2]})"));
    ASSERT_NE(find_header(request->headers, "x-own"), nullptr);
    EXPECT_EQ(*find_header(request->headers, "x-own"), "v");
}

TEST(SchemeRequest, KeepsRawBytes) {
    HeaderList headers = {{"Content-Type", "application/octet-stream"}};
    std::string body("\0\xff{", 3);
    auto request = decode_scheme_request("POST", "ipc://localhost/cmd", headers, bytes_of(body));
    ASSERT_TRUE(request.ok());
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(request->body), (std::vector<std::uint8_t>{0, 0xff, '{'}));
    EXPECT_FALSE(request->callback.has_value());
    EXPECT_TRUE(request->invoke_key.empty());  // a missing key is the key test's business
}

TEST(SchemeRequest, RefusesMalformedCalls) {
    static const struct {
        const char* method;
        const char* uri;
        HeaderList headers;
        const char* body;
    } cases[] = {
        {"GET", "ipc://localhost/cmd", {}, ""},
        {"POST", "ipc://localhost/", {}, ""},
        {"POST", "ipc://localhost", {}, ""},
        {"POST", "nonsense", {}, ""},
        {"POST", "ipc://localhost/cmd", {{"Content-Type", "application/json"}}, "{"},
        {"POST", "ipc://localhost/cmd", {{"Content-Type", "text/plain"}}, "x"},
        {"POST", "ipc://localhost/cmd", {{"Shell-Callback", "-1"}}, ""},
        {"POST", "ipc://localhost/cmd", {{"Shell-Callback", "4294967296"}}, ""},
        {"POST", "ipc://localhost/cmd", {{"Shell-Error", "1x"}}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(decode_scheme_request(c.method, c.uri, c.headers, bytes_of(c.body)).ok())
            << c.method << " " << c.uri << " " << c.body;
    }
}

TEST(ScriptMessage, DecodesJsonAndBytePayloads) {
    auto json = decode_script_message(
        R"({"cmd":"plugin:app|version","callback":1,"error":2,"invokeKey":"k","payload":{"x":1},)"
        R"("options":{"headers":{"Shell-Channel-Id":"7"}}})");
    ASSERT_TRUE(json.ok()) << json.error().message;
    EXPECT_EQ(json->cmd, "plugin:app|version");
    EXPECT_EQ(json->callback, 1u);
    EXPECT_EQ(json->error, 2u);
    EXPECT_EQ(json->invoke_key, "k");
    EXPECT_EQ(std::get<JsonValue>(json->body), JsonValue({{"x", 1}}));
    EXPECT_EQ(*find_header(json->headers, "shell-channel-id"), "7");

    auto raw = decode_script_message(R"({"cmd":"c","rawPayload":true,"payload":[0,255,7]})");
    ASSERT_TRUE(raw.ok());
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(raw->body), (std::vector<std::uint8_t>{0, 255, 7}));

    for (const char* bad : {"", "[]", R"({"cmd":""})", R"({"cmd":5})", R"({"cmd":"c","callback":-1})",
                            R"({"cmd":"c","rawPayload":true,"payload":[256]})",
                            R"({"cmd":"c","rawPayload":true,"payload":"x"})"}) {
        EXPECT_FALSE(decode_script_message(bad).ok()) << bad;
    }
}

}  // namespace
}  // namespace tc
