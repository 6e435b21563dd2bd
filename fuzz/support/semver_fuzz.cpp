// Semantic versions arrive from update servers: any text must parse or fail cleanly, and
// a parsed version must print back to text that parses to the same version.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/semver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto v = tc::parse_semantic_version(text);
    if (!v.ok()) return 0;
    const std::string printed = v->to_string();
    if (printed != text) std::abort();
    auto again = tc::parse_semantic_version(printed);
    if (!again.ok() || *again != *v || again->build != v->build) std::abort();
    return 0;
}
