#include "support/base64.h"

#include <fmt/format.h>
#include <sodium.h>

#include "support/ascii.h"

namespace tc {
namespace {

Error invalid_at(std::size_t offset) {
    return make_error(fmt::format("invalid base64 text at byte {}", offset),
                      fmt::format("InvalidBase64({})", offset));
}

bool in_alphabet(char c) { return is_ascii_alphanumeric(c) || c == '+' || c == '/' || c == '='; }

}  // namespace

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    // libsodium 1.0.18 reads bytes above 0x7f as the digit "/" instead of refusing them,
    // so foreign bytes are turned away before it sees the text.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!in_alphabet(text[i])) return invalid_at(i);
    }
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    const int rc =
        sodium_base642bin(out.data(), out.size(), text.data(), text.size(),
                          /*ignore=*/nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL);
    // libsodium stops at the first character it cannot use and reports success for what
    // came before; all of the text must be consumed.
    const std::size_t stop = end ? static_cast<std::size_t>(end - text.data()) : 0;
    if (rc != 0 || stop != text.size()) {
        return invalid_at(stop);
    }
    out.resize(length);
    return out;
}

void append_base64(std::string& out, std::span<const std::uint8_t> bytes) {
    // Answers are not secrets: a plain table beats libsodium's constant-time encoder
    // several times over, which shows on megabyte answers.
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::size_t at = out.size();
    out.resize(at + (bytes.size() + 2) / 3 * 4);
    char* to = out.data() + at;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t word =
            std::uint32_t(bytes[i]) << 16 | std::uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        *to++ = kDigits[word >> 18];
        *to++ = kDigits[(word >> 12) & 63];
        *to++ = kDigits[(word >> 6) & 63];
        *to++ = kDigits[word & 63];
    }
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        const std::uint32_t word =
            std::uint32_t(bytes[i]) << 16 | (rest == 2 ? std::uint32_t(bytes[i + 1]) << 8 : 0);
        *to++ = kDigits[word >> 18];
        *to++ = kDigits[(word >> 12) & 63];
        *to++ = rest == 2 ? kDigits[(word >> 6) & 63] : '=';
        *to++ = '=';
    }
}

}  // namespace tc
