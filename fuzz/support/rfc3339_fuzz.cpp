// Date-times come from update manifests: any text must parse or fail cleanly, and the
// formatted form of a parsed value must parse back to the same instant and offset.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/rfc3339.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto time = tc::parse_rfc3339(text);
    if (!time.ok()) return 0;
    if (time->nanoseconds >= 1'000'000'000) std::abort();
    auto again = tc::parse_rfc3339(tc::format_rfc3339(*time));
    if (!again.ok() || !(*again == *time)) std::abort();
    return 0;
}
