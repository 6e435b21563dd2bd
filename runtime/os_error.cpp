/*
 * Turns errno values into the runtime's error values; the glibc lookups return null for unknown
 * codes, which fall back to "Unknown error" and "Unknown".
 */
#include "runtime/os_error.h"

#include <cstring>
#include <string>

namespace tc {

std::string os_error_text(int code) {
    const char* text = strerrordesc_np(code);
    return text ? text : "Unknown error";
}

Error os_error(int code) {
    const char* name = strerrorname_np(code);
    std::string message = os_error_text(code);
    std::string kind = name ? name : "Unknown";
    return make_error(
        message + " (os error " + std::to_string(code) + ")",
        "Os(" + std::to_string(code) + ", " + kind + ", " + debug_quote(message) + ")");
}

}  // namespace tc
