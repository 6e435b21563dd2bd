// The test variant's hooks: the TALLOWCREST_TEST_* environment variables through which tests
// point the program at loopback peers, simulate a missing web view runtime, or ask for traces
// on standard error. Callers: config, the updater's HTTP client, the run loop, the GTK layer.
// Only the test variant (CMake option TALLOWCREST_TEST_OVERRIDES) reads the environment here;
// in the product every answer is "nothing", known at compile time, so the code behind an
// `if` on a hook is dropped and no outside value ever replaces a compiled-in one.
#pragma once

#include <optional>
#include <string>

namespace tc::test_hooks {

#ifdef TC_TEST_OVERRIDES
inline constexpr bool kTestVariant = true;
#else
inline constexpr bool kTestVariant = false;
#endif

// Values that replace compiled-in ones, or simulate a condition.
enum class Override {
    DistributionUrl,        // TALLOWCREST_TEST_DISTRIBUTION_URL: the hosted application's address
    UpdateEndpoint,         // TALLOWCREST_TEST_UPDATE_ENDPOINT: the update manifest's address
    UpdatePublicKey,        // TALLOWCREST_TEST_UPDATE_PUBKEY: base64 of the minisign key file
    UpdateCaFile,           // TALLOWCREST_TEST_UPDATE_CA_FILE: extra CA certificates (PEM)
    WebviewRuntimeMissing,  // TALLOWCREST_TEST_WEBVIEW_RUNTIME_MISSING: take the missing-runtime
                            // road
};

// Traces written to standard error. A trace is on when its variable is set, to anything.
enum class Trace {
    RunEvents,    // TALLOWCREST_TEST_TRACE_RUN_EVENTS
    Menus,        // TALLOWCREST_TEST_TRACE_MENUS
    Downloads,    // TALLOWCREST_TEST_TRACE_DOWNLOADS
    OriginStrip,  // TALLOWCREST_TEST_TRACE_ORIGIN_STRIP
    Dialogs,      // TALLOWCREST_TEST_TRACE_DIALOGS
    ErrorPage,    // TALLOWCREST_TEST_TRACE_ERROR_PAGE
};

namespace detail {
std::optional<std::string> read_override(Override which);
bool read_trace(Trace which);
}  // namespace detail

// The variable's value when it is set (possibly empty), read at each call; nothing when it is
// unset, and always nothing in the product.
inline std::optional<std::string> override_value(Override which) {
    if constexpr (kTestVariant) {
        return detail::read_override(which);
    } else {
        (void)which;
        return std::nullopt;
    }
}

// Whether the trace is on, read once per run. Always false in the product.
inline bool tracing(Trace which) {
    if constexpr (kTestVariant) {
        return detail::read_trace(which);
    } else {
        (void)which;
        return false;
    }
}

}  // namespace tc::test_hooks
