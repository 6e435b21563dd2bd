/*
 * Parses URL text into a Url with a state machine that reads one byte at a time, and turns a Url
 * back into text and an origin. parse_url cleans the input with prepare_input, then UrlParser::run
 * hands each byte, and finally kEof, to step. step gathers component text in m_buffer and commits
 * each finished component into m_url; a state that wants a character read again moves m_pointer
 * back one. Host text goes through parse_host, and component bytes go through
 * append_percent_encoded. When the machine stops, run stores serialize() in m_href, and href() and
 * equality both use that string.
 */
#include "support/url.h"

#include <cstddef>

#include "support/url_encoding.h"
#include "support/url_host.h"

namespace tc {

using namespace url_detail;

namespace {

// Each helper returns an Error that pairs a message with a code name; step returns it, and run
// stops at the first one.
Error relative_without_base() {
    return make_error("relative URL without a base", "RelativeUrlWithoutBase");
}
Error empty_host() { return make_error("empty host", "EmptyHost"); }
Error invalid_port() { return make_error("invalid port number", "InvalidPort"); }

// Special schemes are handled differently throughout step: a backslash also counts as a slash, an
// empty host is an error, the two slashes after the scheme are optional, and a query also encodes
// "'".
bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp" || scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// Accepts both "C:" and "C|"; the normalised test below accepts only "C:", which is the form step
// writes and shorten_path protects.
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

// True for "C:", "C:/x" and "c|#f"; false for "C:x", where the two characters only begin a longer
// segment.
bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
    return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

bool is_single_dot(std::string_view s) { return s == "." || equal_ignoring_ascii_case(s, "%2e"); }

// Dot segments match in literal and percent-encoded spellings, ignoring case, so ".%2E" counts as
// "..".
bool is_double_dot(std::string_view s) {
    return s == ".." || equal_ignoring_ascii_case(s, ".%2e") ||
           equal_ignoring_ascii_case(s, "%2e.") || equal_ignoring_ascii_case(s, "%2e%2e");
}

// Input as the parser sees it: outer C0 controls and spaces cut, tabs and newlines gone.
std::string prepare_input(std::string_view input) {
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
        input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20)
        input.remove_suffix(1);
    std::string cleaned;
    cleaned.reserve(input.size());
    for (char c : input) {
        if (c != '\t' && c != '\n' && c != '\r') cleaned.push_back(c);
    }
    // UTF-8 is repaired only after the removals, so every state sees well-formed bytes.
    return to_valid_utf8(cleaned);
}

// Each segment gets its own leading slash: ["a","b"] gives "/a/b", [""] gives "/", and an empty
// vector gives "".
std::string serialize_path(const std::vector<std::string>& path) {
    std::string out;
    for (const auto& segment : path) {
        out += '/';
        out += segment;
    }
    return out;
}

}  // namespace

// Holds the state of a single parse. run consumes m_input through m_pointer and moves m_url out,
// so each instance yields one Url. m_base must stay alive until run returns.
class UrlParser {
public:
    UrlParser(std::string input, const Url* base) : m_input(std::move(input)), m_base(base) {}
    Result<Url> run();

private:
    enum class State {
        SchemeStart,
        Scheme,
        NoScheme,
        SpecialRelativeOrAuthority,
        PathOrAuthority,
        Relative,
        RelativeSlash,
        SpecialAuthoritySlashes,
        SpecialAuthorityIgnoreSlashes,
        Authority,
        Host,
        Port,
        File,
        FileSlash,
        FileHost,
        PathStart,
        Path,
        OpaquePath,
        Query,
        Fragment,
    };
    // Handed to step for the position one past the last byte, and returned by at for any position
    // outside the input.
    static constexpr int kEof = -1;

    // Bytes come back as 0 to 255, so they never collide with kEof. Any index outside the input,
    // negative ones included, reads as kEof.
    int at(std::ptrdiff_t i) const {
        return i >= 0 && static_cast<std::size_t>(i) < m_input.size()
                   ? static_cast<unsigned char>(m_input[static_cast<std::size_t>(i)])
                   : kEof;
    }
    // Rest of the input from i, or empty at or past the end; used to look ahead for a drive
    // letter.
    std::string_view remaining_from(std::ptrdiff_t i) const {
        return static_cast<std::size_t>(i) < m_input.size()
                   ? std::string_view(m_input).substr(static_cast<std::size_t>(i))
                   : std::string_view();
    }
    // Depends on the scheme committed so far, so it is false until Scheme, Relative or File sets
    // m_url.m_scheme.
    bool special() const { return is_special_scheme(m_url.m_scheme); }
    bool base_is_file() const { return m_base != nullptr && m_base->m_scheme == "file"; }
    // Ends a path segment, authority or host: "/", "?", "#", end, or "\" for special URLs.
    bool at_component_end(int c) const {
        return c == kEof || c == '/' || c == '?' || c == '#' || (c == '\\' && special());
    }

    void shorten_path();
    void copy_base_authority();
    bool start_query_or_fragment(int c);
    Status step(int c);

    std::string m_input;
    const Url* m_base;
    Url m_url;
    State m_state = State::SchemeStart;
    // Signed because states step it back before run advances it, and Scheme sets it to -1 to
    // restart at 0.
    std::ptrdiff_t m_pointer = 0;
    // Text of the component being read: scheme, authority, host, port, path segment or query. Each
    // state clears it once that text is committed.
    std::string m_buffer;
    // Three authority flags: whether an "@" has been read, whether the host buffer is between "["
    // and "]" (so an IPv6 ":" is not taken for a port), and whether the ":" before the password
    // has been consumed.
    bool m_at_sign_seen = false;
    bool m_inside_brackets = false;
    bool m_password_token_seen = false;
};

// Drops the last segment and does nothing on an empty path, so ".." at the root stays at the root.
void UrlParser::shorten_path() {
    auto& path = m_url.m_path;
    // A drive letter is the root of a file path and is never removed.
    if (m_url.m_scheme == "file" && path.size() == 1 &&
        is_normalized_windows_drive_letter(path[0])) {
        return;
    }
    if (!path.empty()) path.pop_back();
}

// Copies userinfo, host and port together. m_base is non-null here, because Relative and
// RelativeSlash are entered only from states that have already required a base.
void UrlParser::copy_base_authority() {
    m_url.m_username = m_base->m_username;
    m_url.m_password = m_base->m_password;
    m_url.m_host = m_base->m_host;
    m_url.m_port = m_base->m_port;
}

// "?" opens the query and "#" the fragment; false for any other character.
bool UrlParser::start_query_or_fragment(int c) {
    if (c == '?') {
        // An empty string rather than nullopt is what lets a bare "?" survive in href.
        m_url.m_query = "";
        m_state = State::Query;
    } else if (c == '#') {
        m_url.m_fragment = "";
        m_state = State::Fragment;
    } else {
        return false;
    }
    return true;
}

// Every position from 0 up to and including size() reaches step, the last one as kEof. A state
// that moves m_pointer back sees the same character on the next pass, so kEof can be handed over
// several times until some state keeps it. With empty input and a base, kEof passes through
// SchemeStart, NoScheme and Relative, which yields the base without its fragment.
Result<Url> UrlParser::run() {
    for (;;) {
        TC_TRY(step(at(m_pointer)));
        if (m_pointer >= static_cast<std::ptrdiff_t>(m_input.size())) break;
        ++m_pointer;
    }
    // href is computed once here, so equality compares the URLs as they were parsed.
    m_url.m_href = m_url.serialize();
    return std::move(m_url);
}

Status UrlParser::step(int c) {
    Url& url = m_url;
    switch (m_state) {
    // A letter starts a scheme; anything else, kEof included, is read again by NoScheme.
    case State::SchemeStart:
        if (is_ascii_alpha(c)) {
            m_buffer += ascii_lower(static_cast<char>(c));
            m_state = State::Scheme;
        } else {
            m_state = State::NoScheme;
            --m_pointer;
        }
        break;

    case State::Scheme:
        // Scheme characters are lowercased as they are read, so "HTTP:" gives "http".
        if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
            m_buffer += ascii_lower(static_cast<char>(c));
        } else if (c == ':') {
            url.m_scheme = std::move(m_buffer);
            m_buffer.clear();
            if (url.m_scheme == "file") {
                m_state = State::File;
            } else if (special() && m_base != nullptr && m_base->m_scheme == url.m_scheme) {
                m_state = State::SpecialRelativeOrAuthority;
            } else if (special()) {
                m_state = State::SpecialAuthoritySlashes;
            } else if (at(m_pointer + 1) == '/') {
                m_state = State::PathOrAuthority;
                ++m_pointer;
            } else {
                // A non-special scheme not followed by "/", as in "mailto:x", keeps everything
                // after ":" as one opaque string.
                url.m_opaque_path = "";
                m_state = State::OpaquePath;
            }
        } else {
            // Not a scheme after all: start over as a relative reference.
            m_buffer.clear();
            m_state = State::NoScheme;
            // Set to -1 so that run's increment restarts at index 0 with the scheme discarded; "a
            // b:c" is then read again as a relative reference.
            m_pointer = -1;
        }
        break;

    case State::NoScheme:
        if (m_base == nullptr) return relative_without_base();
        // Against an opaque base only a bare fragment resolves: base "mailto:x" with input "#y"
        // gives "mailto:x#y". The "#" itself is consumed here.
        if (m_base->m_opaque_path) {
            if (c != '#') {
                return make_error("relative URL with a base that cannot be a base",
                                  "RelativeUrlWithCannotBeABaseBase");
            }
            url.m_scheme = m_base->m_scheme;
            url.m_opaque_path = m_base->m_opaque_path;
            url.m_query = m_base->m_query;
            url.m_fragment = "";
            m_state = State::Fragment;
        } else {
            m_state = base_is_file() ? State::File : State::Relative;
            --m_pointer;
        }
        break;

    // Only "//" starts a new authority. "http:/x" or "http:x" against a base with the same scheme
    // is resolved relative to that base.
    case State::SpecialRelativeOrAuthority:
        if (c == '/' && at(m_pointer + 1) == '/') {
            m_state = State::SpecialAuthorityIgnoreSlashes;
            ++m_pointer;
        } else {
            m_state = State::Relative;
            --m_pointer;
        }
        break;

    case State::PathOrAuthority:
        if (c == '/') {
            m_state = State::Authority;
        } else {
            m_state = State::Path;
            --m_pointer;
        }
        break;

    // Input that does not start with a slash inherits authority, path and query. "?q" then
    // replaces only the query and "#f" only adds a fragment. Any other text drops the last base
    // segment so the new one takes its place.
    case State::Relative:
        url.m_scheme = m_base->m_scheme;
        if (c == '/' || (c == '\\' && special())) {
            m_state = State::RelativeSlash;
        } else {
            copy_base_authority();
            url.m_path = m_base->m_path;
            url.m_query = m_base->m_query;
            if (!start_query_or_fragment(c) && c != kEof) {
                url.m_query.reset();
                shorten_path();
                m_state = State::Path;
                --m_pointer;
            }
        }
        break;

    // A second slash starts a new authority, as in "//h/x". Otherwise the base host stays and the
    // path restarts from the root, as in "/x".
    case State::RelativeSlash:
        if (special() && (c == '/' || c == '\\')) {
            m_state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
            m_state = State::Authority;
        } else {
            copy_base_authority();
            m_state = State::Path;
            --m_pointer;
        }
        break;

    // Without a same-scheme base, "http:h/x" still reads "h" as the host; when the slashes are
    // missing, the character is read again by the next state.
    case State::SpecialAuthoritySlashes:
        m_state = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && at(m_pointer + 1) == '/') {
            ++m_pointer;
        } else {
            --m_pointer;
        }
        break;

    case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
            m_state = State::Authority;
            --m_pointer;
        }
        break;

    case State::Authority:
        if (c == '@') {
            // Every "@" but the last belongs to the credentials.
            std::string& first = m_password_token_seen ? url.m_password : url.m_username;
            // For "a@b@h" the first "@" stores "a"; the second appends "%40" and then "b", giving
            // username "a%40b".
            if (m_at_sign_seen) first += "%40";
            m_at_sign_seen = true;
            for (char b : m_buffer) {
                // Only the first ":" separates the two parts; in "u:p:q@h" the password becomes
                // "p%3Aq".
                if (b == ':' && !m_password_token_seen) {
                    m_password_token_seen = true;
                    continue;
                }
                append_percent_encoded(m_password_token_seen ? url.m_password : url.m_username,
                                       static_cast<unsigned char>(b), EncodeSet::Userinfo);
            }
            m_buffer.clear();
        } else if (at_component_end(c)) {
            if (m_at_sign_seen && m_buffer.empty()) return empty_host();
            // Rewinds to just before the buffered text so Host reads it again. For "h:80/" seen at
            // "/", the pointer moves back five and run's increment lands on "h".
            m_pointer -= static_cast<std::ptrdiff_t>(m_buffer.size()) + 1;
            m_buffer.clear();
            m_state = State::Host;
        } else {
            m_buffer += static_cast<char>(c);
        }
        break;

    case State::Host:
        // Inside brackets ":" belongs to the IPv6 address, so "[::1]:8" splits only at the colon
        // after "]".
        if (c == ':' && !m_inside_brackets) {
            if (m_buffer.empty()) return empty_host();
            // Non-special schemes get an opaque host, which is only checked and percent-encoded
            // and never goes through IDNA or IPv4 parsing.
            TC_ASSIGN_OR_RETURN(url.m_host, parse_host(m_buffer, !special()));
            m_buffer.clear();
            m_state = State::Port;
        } else if (at_component_end(c)) {
            --m_pointer;
            if (special() && m_buffer.empty()) return empty_host();
            TC_ASSIGN_OR_RETURN(url.m_host, parse_host(m_buffer, !special()));
            m_buffer.clear();
            m_state = State::PathStart;
        } else {
            if (c == '[') m_inside_brackets = true;
            if (c == ']') m_inside_brackets = false;
            m_buffer += static_cast<char>(c);
        }
        break;

    case State::Port:
        // The value is checked after every digit, so a very long digit string stops at the first
        // value above 65535 and cannot overflow.
        if (is_ascii_digit(c)) {
            m_buffer += static_cast<char>(c);
        } else if (at_component_end(c)) {
            if (!m_buffer.empty()) {
                std::uint32_t port = 0;
                for (char d : m_buffer) {
                    port = port * 10 + static_cast<std::uint32_t>(d - '0');
                    if (port > 65535) return invalid_port();
                }
                if (default_port(url.m_scheme) == port) {
                    url.m_port.reset();
                } else {
                    url.m_port = static_cast<std::uint16_t>(port);
                }
                m_buffer.clear();
            }
            m_state = State::PathStart;
            --m_pointer;
        } else {
            return invalid_port();
        }
        break;

    case State::File:
        // A file URL always ends up with a host, even if it is empty.
        url.m_scheme = "file";
        url.m_host = "";
        if (c == '/' || c == '\\') {
            m_state = State::FileSlash;
        } else if (base_is_file()) {
            url.m_host = m_base->m_host;
            url.m_path = m_base->m_path;
            url.m_query = m_base->m_query;
            if (!start_query_or_fragment(c) && c != kEof) {
                url.m_query.reset();
                // "file:D:/y" against a file base discards the base path instead of appending to
                // it.
                if (!starts_with_windows_drive_letter(remaining_from(m_pointer))) {
                    shorten_path();
                } else {
                    url.m_path.clear();
                }
                m_state = State::Path;
                --m_pointer;
            }
        } else {
            m_state = State::Path;
            --m_pointer;
        }
        break;

    case State::FileSlash:
        if (c == '/' || c == '\\') {
            m_state = State::FileHost;
        } else {
            if (base_is_file()) {
                url.m_host = m_base->m_host;
                if (!starts_with_windows_drive_letter(remaining_from(m_pointer)) &&
                    !m_base->m_path.empty() &&
                    is_normalized_windows_drive_letter(m_base->m_path[0])) {
                    url.m_path.push_back(m_base->m_path[0]);
                }
            }
            m_state = State::Path;
            --m_pointer;
        }
        break;

    case State::FileHost:
        // The buffered text stays in m_buffer, so a drive letter such as "C|" passes on into Path,
        // which then commits it as "C:".
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
            --m_pointer;
            if (is_windows_drive_letter(m_buffer)) {
                // "file://C:/x" names a drive, not a host; the buffer starts the path.
                m_state = State::Path;
            } else if (m_buffer.empty()) {
                url.m_host = "";
                m_state = State::PathStart;
            } else {
                TC_ASSIGN_OR_RETURN(std::string host, parse_host(m_buffer, !special()));
                if (host == "localhost") host.clear();
                url.m_host = std::move(host);
                m_buffer.clear();
                m_state = State::PathStart;
            }
        } else {
            m_buffer += static_cast<char>(c);
        }
        break;

    case State::PathStart:
        if (special()) {
            m_state = State::Path;
            if (c != '/' && c != '\\') --m_pointer;
        } else if (!start_query_or_fragment(c) && c != kEof) {
            m_state = State::Path;
            if (c != '/') --m_pointer;
        }
        break;

    case State::Path: {
        bool slash = c == '/' || (c == '\\' && special());
        if (slash || c == kEof || c == '?' || c == '#') {
            if (is_double_dot(m_buffer)) {
                shorten_path();
                if (!slash) url.m_path.emplace_back();
            } else if (is_single_dot(m_buffer)) {
                if (!slash) url.m_path.emplace_back();
            } else {
                if (url.m_scheme == "file" && url.m_path.empty() &&
                    is_windows_drive_letter(m_buffer)) {
                    m_buffer[1] = ':';
                }
                url.m_path.push_back(m_buffer);
            }
            m_buffer.clear();
            start_query_or_fragment(c);
        } else {
            append_percent_encoded(m_buffer, static_cast<unsigned char>(c), EncodeSet::Path);
        }
        break;
    }

    case State::OpaquePath:
        // Only controls and non-ASCII bytes are encoded, so "mailto:a b" keeps its space.
        if (!start_query_or_fragment(c) && c != kEof) {
            append_percent_encoded(*url.m_opaque_path, static_cast<unsigned char>(c),
                                   EncodeSet::C0Control);
        }
        break;

    case State::Query:
        if (c == '#' || c == kEof) {
            // The query is encoded once at its end: "?a b'" gives "a%20b%27" for a special scheme
            // and "a%20b'" for any other.
            EncodeSet set = special() ? EncodeSet::SpecialQuery : EncodeSet::Query;
            for (char b : m_buffer)
                append_percent_encoded(*url.m_query, static_cast<unsigned char>(b), set);
            m_buffer.clear();
            start_query_or_fragment(c);  // only "#" or the end reach here
        } else {
            m_buffer += static_cast<char>(c);
        }
        break;

    case State::Fragment:
        // Fragment never leaves this state, so a later "#" is kept as a literal byte.
        if (c != kEof) {
            append_percent_encoded(*url.m_fragment, static_cast<unsigned char>(c),
                                   EncodeSet::Fragment);
        }
        break;
    }
    return ok_status();
}

Result<Url> parse_url(std::string_view input, const Url* base) {
    // Cleaning happens first, so m_pointer indexes the cleaned string, not the caller's.
    return UrlParser(prepare_input(input), base).run();
}

std::string Url::serialize() const {
    std::string out = m_scheme + ":";
    if (m_host) {
        out += "//";
        if (!m_username.empty() || !m_password.empty()) {
            out += m_username;
            if (!m_password.empty()) out += ":" + m_password;
            out += '@';
        }
        out += *m_host;
        if (m_port) out += ":" + std::to_string(*m_port);
    }
    // Keeps "/.//x" from reading back as a URL with host "x".
    if (!m_host && !m_opaque_path && m_path.size() > 1 && m_path[0].empty()) out += "/.";
    out += pathname();
    if (m_query) out += "?" + *m_query;
    if (m_fragment) out += "#" + *m_fragment;
    return out;
}

std::string Url::host() const {
    if (!m_host) return "";
    return m_port ? *m_host + ":" + std::to_string(*m_port) : *m_host;
}

std::string Url::port() const { return m_port ? std::to_string(*m_port) : ""; }

std::string Url::pathname() const {
    return m_opaque_path ? *m_opaque_path : serialize_path(m_path);
}

// A query that is present but empty shows as "?" in href but gives "" here; hash() treats "#" the
// same way.
std::string Url::search() const { return m_query && !m_query->empty() ? "?" + *m_query : ""; }

std::string Url::hash() const {
    return m_fragment && !m_fragment->empty() ? "#" + *m_fragment : "";
}

Origin Url::origin() const {
    if (m_scheme == "blob") {
        // A blob URL belongs to the origin of the document that made it, spelled out in its path.
        auto inner = parse_url(pathname());
        if (inner.ok() && (inner->m_scheme == "http" || inner->m_scheme == "https")) {
            return inner->origin();
        }
        return Origin{};
    }
    if (m_scheme == "http" || m_scheme == "https" || m_scheme == "ws" || m_scheme == "wss" ||
        m_scheme == "ftp") {
        return Origin{false, m_scheme, m_host.value_or(""), m_port};
    }
    return Origin{};
}

std::string Origin::serialize() const {
    if (opaque) return "null";
    std::string out = scheme + "://" + host;
    if (port) out += ":" + std::to_string(*port);
    return out;
}

}  // namespace tc
