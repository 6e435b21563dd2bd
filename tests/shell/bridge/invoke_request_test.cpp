/*
 * Tests how page calls from both transports decode into an InvokeRequest. decode_scheme_request
 * reads the method, URI, headers and body of a custom-scheme request, and decode_script_message
 * reads a JSON envelope posted by the page. Both fill in the command, the optional callback and
 * error ids, the invoke key, the headers and arguments that are still undecoded. decode_arguments
 * is a separate later step that turns those arguments into a JSON document or raw bytes. The
 * bounds test checks that size and nesting limits hold at each step.
 */
#include "shell/bridge/invoke_request.h"

#include <gtest/gtest.h>

namespace tc {
namespace {

// Decodes the arguments and records a failure when that does not work; it then returns a null JSON
// document, so the caller's own checks fail instead of reading an empty result.
CallArguments arguments_of(const InvokeRequest& request) {
    auto body = decode_arguments(request.arguments);
    EXPECT_TRUE(body.ok()) << body.error().message;
    return body.ok() ? std::move(body).value() : CallArguments(JsonDocument(JsonValue()));
}

TEST(SchemeRequest, DecodesKeyHeadersAndJsonBody) {
    // Header names come in mixed case: Shell-Callback, Shell-Error and Shell-Invoke-Key must be
    // found whatever their case, and a JSON content type with a charset parameter still counts as
    // JSON.
    HeaderList headers = {{"content-type", "application/json; charset=utf-8"},
                          {"Shell-Callback", "12"},
                          {"SHELL-ERROR", "4294967295"},
                          {"Shell-Invoke-Key", "k3y"},
                          {"X-Own", "v"}};
    // The command is the percent-decoded path with the query and fragment dropped, so
    // plugin%3Awindow%7Ctitle becomes plugin:window|title.
    auto request = decode_scheme_request("POST", "ipc://localhost/plugin%3Awindow%7Ctitle?x#y",
                                         headers, R"({"a":[1,2]})");
    ASSERT_TRUE(request.ok()) << request.error().message;
    EXPECT_EQ(request->cmd, "plugin:window|title");
    EXPECT_EQ(request->callback, 12u);
    // 4294967295 is the largest 32-bit unsigned value, so an id at that bound still decodes.
    EXPECT_EQ(request->error, 4294967295u);
    EXPECT_EQ(request->invoke_key, "k3y");
    EXPECT_EQ(std::get<JsonDocument>(arguments_of(*request)).value(),
              JsonValue::parse(R"({"a":[1,2]})"));
    // Headers other than the known ones stay on the request, and find_header matches the lowercase
    // x-own to X-Own.
    ASSERT_NE(find_header(request->headers, "x-own"), nullptr);
    EXPECT_EQ(*find_header(request->headers, "x-own"), "v");
}

TEST(SchemeRequest, KeepsRawBytes) {
    HeaderList headers = {{"Content-Type", "application/octet-stream"}};
    // The body starts with a zero byte, so it is built with an explicit length of 3; an
    // octet-stream body stays raw bytes even though it ends in a brace.
    std::string body("\0\xff{", 3);
    auto request = decode_scheme_request("POST", "ipc://localhost/cmd", headers, body);
    ASSERT_TRUE(request.ok());
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(arguments_of(*request)),
              (std::vector<std::uint8_t>{0, 0xff, '{'}));
    // Without a Shell-Callback header the callback stays empty rather than zero.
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
        {"POST", "ipc://localhost/cmd", {{"Content-Type", "text/plain"}}, "x"},
        {"POST", "ipc://localhost/cmd", {{"Shell-Callback", "-1"}}, ""},
        {"POST", "ipc://localhost/cmd", {{"Shell-Callback", "4294967296"}}, ""},
        {"POST", "ipc://localhost/cmd", {{"Shell-Error", "1x"}}, ""},
    };
    // Each case breaks one rule: a non-POST method, an empty or missing command path, an
    // unparsable URI, an unsupported content type, a negative callback, a callback one past the
    // 32-bit range, and an error id with trailing text.
    for (const auto& c : cases) {
        EXPECT_FALSE(decode_scheme_request(c.method, c.uri, c.headers, c.body).ok())
            << c.method << " " << c.uri << " " << c.body;
    }
}

TEST(ScriptMessage, DecodesJsonAndBytePayloads) {
    // The payload is JSON text held inside a string, and the headers come from options.headers.
    auto json = decode_script_message(
        R"({"cmd":"plugin:app|version","callback":1,"error":2,"invokeKey":"k","payload":"{\"x\":1}",)"
        R"("options":{"headers":{"Shell-Channel-Id":"7"}}})");
    ASSERT_TRUE(json.ok()) << json.error().message;
    EXPECT_EQ(json->cmd, "plugin:app|version");
    EXPECT_EQ(json->callback, 1u);
    EXPECT_EQ(json->error, 2u);
    EXPECT_EQ(json->invoke_key, "k");
    EXPECT_EQ(std::get<JsonDocument>(arguments_of(*json)).value(), JsonValue({{"x", 1}}));
    EXPECT_EQ(*find_header(json->headers, "shell-channel-id"), "7");

    // The payload is read where the checked message holds it: the posted text may go first.
    InvokeRequest kept = [] {
        std::string text = R"({"cmd":"c","payload":"{\"rows\":[1,\"\\u00e9\"]}"})";
        auto request = decode_script_message(text);
        EXPECT_TRUE(request.ok());
        return std::move(request).value();
    }();
    InvokeRequest copy = kept;
    // The original is cleared after the copy is taken, so the copy's arguments must decode on
    // their own.
    kept = InvokeRequest{};
    EXPECT_EQ(std::get<JsonDocument>(arguments_of(copy)).value(),
              JsonValue::parse(R"({"rows":[1,"\u00e9"]})"));

    // With rawPayload set, the payload string is base64 and decodes to bytes: AP8H gives 0, 255
    // and 7.
    auto raw = decode_script_message(R"({"cmd":"c","rawPayload":true,"payload":"AP8H"})");
    ASSERT_TRUE(raw.ok());
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(arguments_of(*raw)),
              (std::vector<std::uint8_t>{0, 255, 7}));
    // A message without a payload gets an empty JSON object as its arguments, not null.
    auto none = decode_script_message(R"({"cmd":"c"})");
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(std::get<JsonDocument>(arguments_of(*none)).value(), JsonValue::object());

    // Envelope failures: empty text, a non-object, an empty or non-string cmd, a negative
    // callback, and a payload that is not a string.
    for (const char* bad :
         {"", "[]", R"({"cmd":""})", R"({"cmd":5})", R"({"cmd":"c","callback":-1})",
          R"({"cmd":"c","payload":{"x":1}})", R"({"cmd":"c","payload":[0]})"}) {
        EXPECT_FALSE(decode_script_message(bad).ok()) << bad;
    }
    // Envelopes that decode, with arguments that do not.
    for (const char* bad :
         {R"({"cmd":"c","payload":"{"})", R"({"cmd":"c","rawPayload":true,"payload":"A"})",
          R"({"cmd":"c","rawPayload":true,"payload":"!!!!"})"}) {
        // These pass the envelope check. The broken JSON, the one-character base64 and the base64
        // made of invalid characters are only caught by decode_arguments.
        auto request = decode_script_message(bad);
        ASSERT_TRUE(request.ok()) << bad;
        EXPECT_FALSE(decode_arguments(request->arguments).ok()) << bad;
    }
}

// Hostile sizes and depths are refused with a clear error, sizes before anything is parsed, on
// both transports and in both decoding steps, and nothing overflows the stack.
TEST(RequestBounds, RefuseDeepAndOversizedCallsOnBothTransports) {
    // This is a million levels deep and must be refused with the depth error, not by running out
    // of stack.
    const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
    const std::string deep_objects = [] {
        std::string text;
        for (int i = 0; i < 200000; ++i) text += "{\"a\":";
        return text + "1" + std::string(200000, '}');
    }();
    // Exactly kMaxJsonDepth levels are accepted, and one more enclosing array makes over_limit;
    // the expected error text puts that bound at 128.
    const std::string at_limit = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
    const std::string over_limit = "[" + at_limit + "]";
    // This is one byte past kMaxRequestBytes and all spaces, so only the size check can refuse it.
    const std::string oversized(kMaxRequestBytes + 1, ' ');
    const std::string depth_error = "the call is nested deeper than 128 levels";
    const std::string size_error = "the call is larger than 67108864 bytes";

    static const struct {
        const std::string* text;
        const std::string* error;  // nullptr: accepted
    } cases[] = {
        {&deep, &depth_error},     {&deep_objects, &depth_error}, {&over_limit, &depth_error},
        {&oversized, &size_error}, {&at_limit, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text->substr(0, 16) + " size " + std::to_string(c.text->size()));

        // Transport 1: the envelope decodes without the body; the body is refused after.
        auto scheme = decode_scheme_request("POST", "ipc://localhost/cmd",
                                            {{"Content-Type", "application/json"}}, *c.text);
        // On the scheme transport only the size is checked while the request is decoded; depth is
        // found later by decode_arguments.
        if (c.text->size() > kMaxRequestBytes) {
            ASSERT_FALSE(scheme.ok());
            EXPECT_EQ(scheme.error().message, *c.error);
        } else {
            ASSERT_TRUE(scheme.ok());
            auto body = decode_arguments(std::move(scheme->arguments));
            EXPECT_EQ(body.ok(), c.error == nullptr);
            if (!body.ok()) {
                EXPECT_EQ(body.error().message, *c.error);
            }
        }

        // Transport 2, the text as the whole message and as the payload text.
        auto whole = decode_script_message(*c.text);
        // Neither an array nor whitespace is a valid envelope, so this always fails. Where a bound
        // error is listed, that error must win, which shows sizes and depths are checked before
        // the envelope's shape.
        EXPECT_FALSE(whole.ok());
        if (c.error) {
            EXPECT_EQ(whole.error().message, *c.error);
        }
        // Oversized text is left out here, because wrapping it in an envelope would itself pass
        // the size limit.
        if (c.text->size() <= kMaxRequestBytes) {
            JsonValue envelope = {{"cmd", "c"}, {"invokeKey", "k"}, {"payload", *c.text}};
            auto message = decode_script_message(envelope.dump());
            ASSERT_TRUE(message.ok()) << message.error().message;
            EXPECT_EQ(message->invoke_key, "k");  // readable before the arguments are decoded
            auto body = decode_arguments(std::move(message->arguments));
            EXPECT_EQ(body.ok(), c.error == nullptr);
            if (!body.ok()) {
                EXPECT_EQ(body.error().message, *c.error);
            }
        }
    }
}

}  // namespace
}  // namespace tc
