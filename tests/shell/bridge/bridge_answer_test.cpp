/*
 * Checks the two answer shapes the bridge hands back to a page. scheme_answer builds an IPC
 * response from a verdict and a body, with a status, a Shell-Response header, a content type
 * picked by body kind, and the body itself. run_callback_script builds the page script that passes
 * a value or bytes to a callback by its numeric id.
 */
#include <gtest/gtest.h>

#include "shell/bridge/bridge.h"

namespace tc {
namespace {

// Returns the first header whose name matches exactly, case included, or the text "(absent)", so a
// missing header still compares as a plain string.
std::string header(const IpcResponse& response, const std::string& name) {
    for (const auto& [key, value] : response.headers) {
        if (key == name) return value;
    }
    return "(absent)";
}

// The CORS headers are the responder's (tests/shell/state/shell_state_test.cpp).
TEST(BridgeAnswer, SchemeAnswersCarryVerdictAndType) {
    IpcResponse json = scheme_answer(true, JsonValue({{"a", "\xff"}}));
    EXPECT_EQ(json.status, 200);
    EXPECT_EQ(header(json, "Shell-Response"), "ok");
    EXPECT_EQ(header(json, "Content-Type"), "application/json");
    // Text that is not UTF-8 is replaced, never an exception.
    EXPECT_EQ(std::string(json.body.begin(), json.body.end()), "{\"a\":\"\xef\xbf\xbd\"}");

    // A false verdict gives "error" in the verdict header, and a byte body goes out as
    // octet-stream, byte for byte.
    IpcResponse bytes = scheme_answer(false, std::vector<std::uint8_t>{0, 7, 255});
    EXPECT_EQ(header(bytes, "Shell-Response"), "error");
    EXPECT_EQ(header(bytes, "Content-Type"), "application/octet-stream");
    EXPECT_EQ(header(bytes, "Access-Control-Allow-Origin"), "(absent)");
    EXPECT_EQ(bytes.body, (std::vector<std::uint8_t>{0, 7, 255}));
}

TEST(BridgeAnswer, CallbackScriptsCarryValuesAsLiterals) {
    // The quotes and the closing tag come out escaped inside one string literal, so the page
    // receives text rather than extra script.
    EXPECT_EQ(run_callback_script(7, JsonValue("</script>\"); alert(1); (\"")),
              "window.__SHELL_INTERNALS__ && window.__SHELL_INTERNALS__.runCallback(7, "
              "\"</script>\\\"); alert(1); (\\\"\");");
    // Bytes travel as base64 text, decoded by the shell's page script.
    EXPECT_EQ(
        run_callback_script(4294967295u, std::vector<std::uint8_t>{0, 255}),
        "window.__SHELL_INTERNALS__ && window.__SHELL_INTERNALS__.runCallbackWithBytes(4294967295, "
        "\"AP8=\");");
}

}  // namespace
}  // namespace tc
