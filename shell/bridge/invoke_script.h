// The invoke key and the page's invoke script: the key is drawn once per run, the script
// rendered once from the bridge's template with that key. Called by new_shell_builder.
// The key is a secret shared with the top frame only: it never goes to a log or a file.
#pragma once

#include <string>
#include <string_view>

#include "support/result.h"

namespace tc {

inline constexpr const char* kOsName = "linux";

// The bridge's template (shell/bridge/page_scripts.h) rendered with `invoke_key`.
Result<std::string> render_invoke_script(std::string_view invoke_key);

// 16 bytes from the system's random source, Z85-encoded: 20 characters.
std::string generate_invoke_key();

struct InvokeScriptValues {
    std::string_view process_ipc_message_function;  // inserted unchanged
    std::string_view os_name;                       // the last three as string literals
    std::string_view fetch_channel_data_command;
    std::string_view invoke_key;
};

// Replaces the four placeholders in their order; a placeholder missing from the template is
// an error.
Result<std::string> render_invoke_script(std::string_view template_text,
                                         const InvokeScriptValues& values);

}  // namespace tc
