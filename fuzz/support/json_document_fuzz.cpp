// Differential: the checked JSON reader must accept, refuse and read exactly what the general
// reader does (within the depth bound), whole and member by member.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/json_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr std::size_t kDepth = 32;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = tc::JsonDocument::parse(text, kDepth);
    bool too_deep = tc::json_nesting_deeper_than(text, kDepth);
    if (too_deep) {
        if (std::holds_alternative<tc::JsonDocument>(parsed)) std::abort();
        return 0;
    }
    tc::JsonValue expected = tc::JsonValue::parse(text, nullptr, false);
    auto* document = std::get_if<tc::JsonDocument>(&parsed);
    if ((document != nullptr) == expected.is_discarded()) std::abort();
    if (document == nullptr) return 0;
    // Members first, while nothing else is built.
    if (expected.is_object()) {
        for (const auto& [key, value] : expected.items()) {
            const tc::JsonValue* member = document->member(key);
            if (member == nullptr || *member != value) std::abort();
        }
    }
    if (document->value() != expected || document->is_object() != expected.is_object())
        std::abort();
    return 0;
}
