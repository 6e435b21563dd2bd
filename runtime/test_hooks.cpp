#include "runtime/test_hooks.h"

#include <array>
#include <cstdlib>

namespace tc::test_hooks::detail {
namespace {

const char* override_name(Override which) {
    switch (which) {
    case Override::DistributionUrl:
        return "TALLOWCREST_TEST_DISTRIBUTION_URL";
    case Override::UpdateEndpoint:
        return "TALLOWCREST_TEST_UPDATE_ENDPOINT";
    case Override::UpdatePublicKey:
        return "TALLOWCREST_TEST_UPDATE_PUBKEY";
    case Override::UpdateCaFile:
        return "TALLOWCREST_TEST_UPDATE_CA_FILE";
    case Override::WebviewRuntimeMissing:
        return "TALLOWCREST_TEST_WEBVIEW_RUNTIME_MISSING";
    }
    return nullptr;
}

constexpr std::array kTraceNames = {
    "TALLOWCREST_TEST_TRACE_RUN_EVENTS", "TALLOWCREST_TEST_TRACE_MENUS",
    "TALLOWCREST_TEST_TRACE_DOWNLOADS",  "TALLOWCREST_TEST_TRACE_ORIGIN_STRIP",
    "TALLOWCREST_TEST_TRACE_DIALOGS",    "TALLOWCREST_TEST_TRACE_ERROR_PAGE",
};

}  // namespace

// Both readers also answer "nothing" on their own in the product, should anything ever call
// them there past the inline guards.
std::optional<std::string> read_override(Override which) {
    if constexpr (!kTestVariant) return std::nullopt;
    const char* name = override_name(which);
    const char* value = name != nullptr ? std::getenv(name) : nullptr;
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

bool read_trace(Trace which) {
    if constexpr (!kTestVariant) return false;
    // The environment is read once, at the first question; the program never changes it.
    static const auto on = [] {
        std::array<bool, kTraceNames.size()> flags{};
        for (std::size_t i = 0; i < flags.size(); ++i)
            flags[i] = std::getenv(kTraceNames[i]) != nullptr;
        return flags;
    }();
    const auto index = static_cast<std::size_t>(which);
    return index < on.size() && on[index];
}

}  // namespace tc::test_hooks::detail
