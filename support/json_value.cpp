/*
 * Copies a value's compact JSON text byte by byte, replacing each three-byte U+2028 or U+2029 with
 * its six-character escape.
 */
#include "support/json_value.h"

namespace tc {

std::string json_script_literal(const JsonValue& value) {
    const std::string json = json_text(value);
    std::string out;
    out.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
        if (json.compare(i, 2, "\xE2\x80") == 0 && i + 2 < json.size() &&
            (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
            out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            // With the loop's increment, this skips all three bytes.
            i += 2;
        } else {
            out += json[i];
        }
    }
    return out;
}

}  // namespace tc
