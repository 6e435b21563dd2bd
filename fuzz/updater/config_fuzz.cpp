// Feeds arbitrary text to the update settings reader: it must answer a value or an
// error, never crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updater/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)tc::parse_config_text(text);
    if (auto value = tc::JsonValue::parse(text, nullptr, false); !value.is_discarded()) {
        (void)tc::parse_config(value);
    }
    return 0;
}
