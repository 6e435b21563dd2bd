/*
 * Turns the host text of an authority into its serialised form, or into an error. parse_host
 * chooses one of three routes. Bracketed text is parsed into eight IPv6 pieces and printed back
 * compressed. Hosts of non-special schemes are only checked for forbidden bytes and
 * percent-encoded. Any other host is percent-decoded, converted to ASCII through ICU's UTS #46
 * API, and checked again; if its last label looks numeric, it is then parsed as IPv4 in decimal,
 * octal or hex parts. One ICU converter is opened on first use and shared by every call.
 */
#include "support/url_host.h"

#include <fmt/format.h>
#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "support/url_encoding.h"

namespace tc::url_detail {
namespace {

Error invalid_ipv4() { return make_error("invalid IPv4 address", "InvalidIpv4Address"); }
Error invalid_ipv6() { return make_error("invalid IPv6 address", "InvalidIpv6Address"); }
Error idna_error() { return make_error("invalid international domain name", "IdnaError"); }
Error invalid_domain_character() {
    return make_error("invalid domain character", "InvalidDomainCharacter");
}

// Bytes refused in any host; the domain test below also refuses "%", all C0 controls and 0x7f.
bool is_forbidden_host_byte(unsigned char c) {
    switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
        return true;
    default:
        return false;
    }
}

bool is_forbidden_domain_byte(unsigned char c) {
    return is_forbidden_host_byte(c) || c <= 0x1f || c == '%' || c == 0x7f;
}

// Returns at least one part: "a..b." gives "a", "", "b", "".
std::vector<std::string_view> split_on_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

// One dotted part of an IPv4 address: decimal, 0x-hex or 0-octal. Large values saturate,
// as anything above 2^32 is refused later anyway.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    int radix = 10;
    // "0x1F" is read as hex, "017" as octal (15), and "0" or "17" as decimal; a lone "0x" reads as
    // 0.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        radix = 16;
    } else if (text.size() >= 2 && text[0] == '0') {
        text.remove_prefix(1);
        radix = 8;
    }
    // The cap keeps value * 16 well inside 64 bits while staying above every limit parse_ipv4
    // accepts.
    constexpr std::uint64_t kCap = std::uint64_t{1} << 40;
    std::uint64_t value = 0;
    for (char c : text) {
        int digit;
        if (radix == 16 && is_ascii_hex_digit(c)) {
            digit = hex_value(c);
        } else if (is_ascii_digit(c) && c - '0' < radix) {
            digit = c - '0';
        } else {
            return std::nullopt;
        }
        value = value * radix + digit;
        if (value > kCap) value = kCap;
    }
    return value;
}

bool ends_in_a_number(std::string_view text) {
    auto parts = split_on_dots(text);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    bool all_digits = !last.empty();
    for (char c : last) all_digits = all_digits && is_ascii_digit(c);
    return all_digits || parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view text) {
    auto parts = split_on_dots(text);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return invalid_ipv4();
    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        auto number = parse_ipv4_number(part);
        if (!number) return invalid_ipv4();
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return invalid_ipv4();
    }
    if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return invalid_ipv4();
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return fmt::format("{}.{}.{}.{}", (address >> 24) & 0xff, (address >> 16) & 0xff,
                       (address >> 8) & 0xff, address & 0xff);
}

Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
    std::array<std::uint16_t, 8> address{};
    int piece = 0;
    // compress records the piece index where "::" stood; pieces read after it are stored from
    // there and moved to the end afterwards.
    int compress = -1;
    std::size_t p = 0;
    auto at = [&](std::size_t i) -> int {
        return i < input.size() ? static_cast<unsigned char>(input[i]) : -1;
    };
    // A leading ":" is only accepted as part of "::".
    if (at(p) == ':') {
        if (at(p + 1) != ':') return invalid_ipv6();
        p += 2;
        compress = ++piece;
    }
    while (at(p) != -1) {
        if (piece == 8) return invalid_ipv6();
        if (at(p) == ':') {
            if (compress != -1) return invalid_ipv6();
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        // A fifth hex digit is left unread and then fails the ":" test below, so "12345" is
        // refused.
        while (length < 4 && is_ascii_hex_digit(at(p))) {
            value = value * 16 + hex_value(at(p));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            // An embedded IPv4 address fills the last two pieces.
            if (length == 0) return invalid_ipv6();
            // Steps back over the digits just read so they are parsed again as the first decimal
            // number.
            p -= length;
            if (piece > 6) return invalid_ipv6();
            int numbers_seen = 0;
            while (at(p) != -1) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return invalid_ipv6();
                    }
                }
                if (!is_ascii_digit(at(p))) return invalid_ipv6();
                while (is_ascii_digit(at(p))) {
                    int number = at(p) - '0';
                    if (ipv4_piece == -1) {
                        ipv4_piece = number;
                    } else if (ipv4_piece == 0) {
                        return invalid_ipv6();
                    } else {
                        ipv4_piece = ipv4_piece * 10 + number;
                    }
                    if (ipv4_piece > 255) return invalid_ipv6();
                    ++p;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return invalid_ipv6();
            break;
        }
        if (at(p) == ':') {
            ++p;
            // A single trailing ":" after a piece is refused.
            if (at(p) == -1) return invalid_ipv6();
        } else if (at(p) != -1) {
            return invalid_ipv6();
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    // For "::1", compress is 1 and the 1 lands in piece 1; one swap moves it to piece 7. Without
    // "::", exactly eight pieces are required.
    if (compress != -1) {
        int swaps = piece - compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return invalid_ipv6();
    }
    return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
    // Compress the first longest run of two or more zero pieces.
    int best_start = -1, best_length = 1;
    // Zero runs are measured from each zero; [1,0,0,2,0,0,0,3] picks the run at 4 and prints
    // "[1:0:0:2::3]", while a lone zero is printed as "0".
    for (int i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best_length) {
            best_start = i;
            best_length = j - i;
        }
        i = j;
    }
    std::string out = "[";
    for (int i = 0; i < 8; ++i) {
        if (i == best_start) {
            out += i == 0 ? "::" : ":";
            i += best_length - 1;
            continue;
        }
        // Lowercase hex without leading zeros.
        out += fmt::format("{:x}", address[i]);
        if (i != 7) out += ':';
    }
    out += ']';
    return out;
}

// Lets unique_ptr close the ICU object with uidna_close.
struct IdnaCloser {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// The function-local static is initialised once, even across threads, and closed at exit. If
// opening fails it stays null and every domain fails with idna_error.
const UIDNA* uts46() {
    static const std::unique_ptr<UIDNA, IdnaCloser> instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* idna =
            uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                            &status);
        return std::unique_ptr<UIDNA, IdnaCloser>(U_SUCCESS(status) ? idna : nullptr);
    }();
    return instance.get();
}

// Hyphen placement and DNS lengths are not checked for URLs.
constexpr std::uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

Result<std::string> domain_to_ascii(const std::string& domain) {
    const UIDNA* idna = uts46();
    // The bound keeps the sizes passed to ICU, and the doubled buffer, within int32_t.
    if (idna == nullptr || domain.size() > INT32_MAX / 4) return idna_error();
    // A first guess at the size; on U_BUFFER_OVERFLOW_ERROR ICU reports the needed length, and the
    // second attempt uses exactly that.
    std::string out(domain.size() * 2 + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        int32_t length =
            uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                   out.data(), static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            out.assign(static_cast<std::size_t>(length), '\0');
            continue;
        }
        // Any reported problem outside the ignored set fails, and so does an empty result.
        if (U_FAILURE(status) || (info.errors & ~kIgnoredIdnaErrors) != 0 || length == 0) {
            return idna_error();
        }
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return idna_error();
}

}  // namespace

Result<std::string> parse_host(std::string_view input, bool is_opaque) {
    // "[::1]" is parsed as "::1" and printed as "[::1]"; a "[" without a closing "]" fails.
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') return invalid_ipv6();
        TC_ASSIGN_OR_RETURN(auto address, parse_ipv6(input.substr(1, input.size() - 2)));
        return serialize_ipv6(address);
    }
    if (is_opaque) {
        std::string out;
        for (unsigned char c : input) {
            // Forbidden bytes fail; controls and non-ASCII bytes become %XX, and existing escapes
            // such as "%20" stay as written.
            if (is_forbidden_host_byte(c)) return invalid_domain_character();
            append_percent_encoded(out, c, EncodeSet::C0Control);
        }
        return out;
    }
    // Escapes are decoded before conversion, so "%41.com" is handled like "A.com", which UTS #46
    // mapping lowercases.
    std::string domain = to_valid_utf8(percent_decode(input));
    TC_ASSIGN_OR_RETURN(std::string ascii, domain_to_ascii(domain));
    // Checked after decoding and conversion, because a byte such as "/" can come from an escape
    // like "%2F".
    for (unsigned char c : ascii) {
        if (is_forbidden_domain_byte(c)) return invalid_domain_character();
    }
    // A numeric last label makes the whole host IPv4 or an error; it never stays a domain.
    if (ends_in_a_number(ascii)) return parse_ipv4(ascii);
    return ascii;
}

}  // namespace tc::url_detail
