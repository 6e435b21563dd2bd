// JSON values. nlohmann's default `json` keeps object members in a std::map, so members
// are held (and written back) in byte order of their keys.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tc {

using JsonValue = nlohmann::json;

// Compact JSON text of a value; invalid UTF-8 in texts becomes U+FFFD rather than an
// exception (texts often come from pages).
inline std::string json_text(const JsonValue& value) {
    return value.dump(-1, ' ', false, JsonValue::error_handler_t::replace);
}

// The value as a script literal, the one way values are written into page scripts: its
// JSON text with U+2028 and U+2029, which JSON leaves raw, escaped.
std::string json_script_literal(const JsonValue& value);

}  // namespace tc
