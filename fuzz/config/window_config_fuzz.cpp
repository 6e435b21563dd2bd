// Arbitrary JSON text into the window settings reader: it must never crash, every failure
// must carry a message, and a text it accepts must read the same through a parsed JsonValue.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/window_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto from_text = tc::read_window_config_text(text);
    if (!from_text.ok()) {
        if (from_text.error().message.empty()) std::abort();
        return 0;
    }
    auto value = tc::JsonValue::parse(text, nullptr, false);
    if (value.is_discarded()) std::abort();
    auto from_value = tc::read_window_config(value);
    if (!from_value.ok() || !(*from_value == *from_text)) std::abort();
    return 0;
}
