// Label patterns and labels both come from outside: compile the first line as a pattern
// and match it against a fixed label and against the rest of the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/glob.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\n');
    const std::string_view pattern = input.substr(0, split);
    const std::string_view label =
        split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
    auto glob = tc::new_glob_pattern(pattern);
    if (!glob.ok()) return 0;
    if (glob->text() != pattern) std::abort();
    (void)glob->matches("main");
    (void)glob->matches(label);
    // A pattern without special characters matches exactly its own text.
    if (pattern.find_first_of("*?[\\") == std::string_view::npos && !glob->matches(pattern)) {
        std::abort();
    }
    return 0;
}
