/*
 * Draws the per-run invoke key and renders the bridge's page script around it. generate_invoke_key
 * takes 16 bytes from libsodium's random source, Z85-encodes them and wipes the raw bytes.
 * render_invoke_script copies a template and substitutes four placeholders in a fixed order,
 * failing at the first one the template lacks. The one-argument form supplies the compiled-in
 * template, the message-processing function, the OS name, the channel fetch key and the given key.
 */
#include "shell/bridge/invoke_script.h"

#include <sodium.h>

#include <array>
#include <cstdint>

#include "config/permissions/authority.h"
#include "runtime/stop.h"
#include "shell/bridge/page_scripts.h"
#include "support/z85.h"

namespace tc {
namespace {

// Every occurrence is replaced, not only the first; a missing placeholder is an error, so
// rendering fails instead of returning a script that still holds the raw placeholder text.
Status replace_placeholder(std::string& text, std::string_view placeholder,
                           std::string_view value) {
    auto at = text.find(placeholder);
    if (at == std::string::npos) {
        return make_error(
            "the invoke script template has no placeholder " + std::string(placeholder),
            "MissingPlaceholder(" + debug_quote(placeholder) + ")");
    }
    // The search resumes after the inserted value, so a value that itself contains the placeholder
    // is not replaced again; e.g. a match at 5 with a 20-byte value resumes at 25.
    for (; at != std::string::npos; at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
    return ok_status();
}

}  // namespace

std::string generate_invoke_key() {
    // sodium_init may be called repeatedly; only a negative result means the library cannot start,
    // and then the shell stops rather than continue without a key.
    if (sodium_init() < 0) stop("the system's random source is unavailable");
    std::array<std::uint8_t, 16> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    // Z85 turns each 4-byte group into 5 characters, so 16 bytes give 20 characters.
    std::string key = unwrap(z85_encode(bytes));
    // The raw bytes are wiped so that the secret is left only in the encoded string.
    sodium_memzero(bytes.data(), bytes.size());
    return key;
}

Result<std::string> render_invoke_script(std::string_view template_text,
                                         const InvokeScriptValues& values) {
    std::string script(template_text);
    // The message function goes in unchanged, as code; the other three values are quoted as string
    // literals so they cannot end their string.
    TC_TRY(replace_placeholder(script, "__RAW_process_ipc_message_fn__",
                               values.process_ipc_message_function));
    TC_TRY(replace_placeholder(script, "__TEMPLATE_os_name__", js_string_literal(values.os_name)));
    TC_TRY(replace_placeholder(script, "__TEMPLATE_fetch_channel_data_command__",
                               js_string_literal(values.fetch_channel_data_command)));
    TC_TRY(replace_placeholder(script, "__TEMPLATE_invoke_key__",
                               js_string_literal(values.invoke_key)));
    return script;
}

Result<std::string> render_invoke_script(std::string_view invoke_key) {
    return render_invoke_script(invoke_script_template(),
                                {.process_ipc_message_function = process_ipc_message_function(),
                                 .os_name = kOsName,
                                 .fetch_channel_data_command = kChannelFetchKey,
                                 .invoke_key = invoke_key});
}

}  // namespace tc
