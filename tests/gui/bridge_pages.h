// The pages that the command-bridge GUI tests serve from 127.0.0.1: each runs its calls
// through the page API and POSTs what it saw to /report, then may move on to the next
// page. Test code only.
#pragma once

#include <string>

namespace tc::testing {

// Shared page helpers: outcome(cmd, args, options) -> {cmd, ok, value}; report(obj).
inline const char* kPageHelpers = R"(
const I = window.__SHELL_INTERNALS__;
async function outcome(cmd, args, options) {
  try { return { cmd, ok: true, value: await I.invoke(cmd, args, options) }; }
  catch (e) { return { cmd, ok: false, value: (typeof e === 'string') ? e : String(e) }; }
}
function report(obj) { return fetch('/report', { method: 'POST', body: JSON.stringify(obj) }); }
function sleep(ms) { return new Promise((r) => setTimeout(r, ms)); }
)";

inline std::string page(const std::string& body_script) {
    return std::string("<!doctype html><html><head><title>bridge</title></head><body><script>") +
           kPageHelpers + "addEventListener('load', async () => {\n" + body_script +
           "\n});</script></body></html>";
}

}  // namespace tc::testing
