/*
 * Reads the updater settings from either a JSON object or an eight-element array into a Config,
 * then rejects non-https endpoints unless the insecure-transport flag is set. One field table per
 * JSON type, built by config_fields, drives both forms: the object form hands it to the shared
 * record reader, and the array form walks it by position, so the table's order is the array's
 * order. read_config is a template, so parsed values and parsed text go through the same rules.
 */
#include "updater/config.h"

#include <array>

#include "config/json_fields.h"

namespace tc {

namespace {

namespace jf = json_fields;

constexpr std::string_view kInsecureEndpoint =
    "The configured updater endpoint must use a secure protocol like `https`.";
// In the order of WindowsUpdateInstallMode.
constexpr std::array<std::string_view, 3> kInstallModes = {"basicUi", "quiet", "passive"};

// A list of its own: a URL has no empty value to read into.
template <class J>
Status read_urls(const J& v, std::vector<Url>& out) {
    if (!v.is_array()) return jf::invalid_type(v, "a sequence");
    // Builds into a local list and assigns only at the end, so a bad element leaves `out`
    // untouched; an empty array gives an empty list.
    std::vector<Url> urls;
    urls.reserve(v.size());
    for (const auto& item : v) {
        if (!item.is_string()) return jf::invalid_type(item, "a string representing a URL");
        TC_ASSIGN_OR_RETURN(Url url, parse_url(item.template get_ref<const std::string&>()));
        urls.push_back(std::move(url));
    }
    out = std::move(urls);
    return ok_status();
}

template <class J>
Status read_windows(const J& v, WindowsConfig& out) {
    static const std::array<jf::Field<J, WindowsConfig>, 2> fields{{
        {{"installerArgs", "installer-args"},
         [](const J& x, WindowsConfig& r) {
             return jf::read_list(x, r.installerArgs, jf::read_text<J>);
         }},
        {{"installMode", "install-mode"},
         [](const J& x, WindowsConfig& r) {
             return jf::read_variant(x, r.installMode, kInstallModes);
         }},
    }};
    return jf::read_record<J, WindowsConfig>(v, "WindowsConfig", false, fields, out);
}

template <class J>
const std::array<jf::Field<J, Config>, 8>& config_fields() {
    // The order of these eight entries is the array form's positional order, so inserting or
    // reordering one changes which value each position reads; pubkey is the only entry marked
    // required.
    static const std::array<jf::Field<J, Config>, 8> fields{{
        {{"dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol"},
         [](const J& x, Config& r) {
             return jf::read_bool(x, r.dangerousInsecureTransportProtocol);
         }},
        {{"dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs"},
         [](const J& x, Config& r) { return jf::read_bool(x, r.dangerousAcceptInvalidCerts); }},
        {{"dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames"},
         [](const J& x, Config& r) { return jf::read_bool(x, r.dangerousAcceptInvalidHostnames); }},
        {{"endpoints"}, [](const J& x, Config& r) { return read_urls(x, r.endpoints); }},
        {{"pubkey", {}, {}, /*required=*/true},
         [](const J& x, Config& r) { return jf::read_text(x, r.pubkey); }},
        {{"requireSignedVersion", "require-signed-version"},
         [](const J& x, Config& r) { return jf::read_bool(x, r.requireSignedVersion); }},
        {{"allowDowngrades", "allow-downgrades"},
         [](const J& x, Config& r) { return jf::read_bool(x, r.allowDowngrades); }},
        // null means absent
        {{"windows"},
         [](const J& x, Config& r) { return jf::read_optional(x, r.windows, read_windows<J>); }},
    }};
    return fields;
}

// The array form reads the eight values by position. pubkey (position 4) and windows
// (position 7) have no default there, so an array that ends before one of them names that
// position as its length.
template <class J>
Status read_config_array(const J& v, Config& out) {
    const auto& fields = config_fields<J>();
    constexpr std::string_view kExpected = "struct Config with 8 elements";
    // Present elements are read first, so a type error in an early element is reported before any
    // length error.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i < v.size()) {
            TC_TRY(fields[i].read(v[i], out));
        } else if (i <= 4) {
            return jf::invalid_length(4, kExpected);
        } else if (i == 7) {
            return jf::invalid_length(7, kExpected);
        }
    }
    // Extra elements are noticed only after all eight values were read; 9 elements report 9.
    if (v.size() > fields.size()) return jf::invalid_length(v.size(), "fewer elements in array");
    return ok_status();
}

template <class J>
Result<Config> read_config(const J& v) {
    Config config;
    if (v.is_array()) {
        TC_TRY(read_config_array(v, config));
    } else {
        TC_TRY((jf::read_record<J, Config>(v, "Config", false, config_fields<J>(), config)));
    }
    // Runs for both forms after every field is read, so where the insecure flag sits in the input
    // does not matter.
    if (!config.dangerousInsecureTransportProtocol) {
        // An empty list passes.
        for (const Url& endpoint : config.endpoints) {
            if (endpoint.scheme() != "https") return make_error(std::string(kInsecureEndpoint));
        }
    }
    return config;
}

}  // namespace

Result<Config> parse_config(const JsonValue& value) { return read_config(value); }

Result<Config> parse_config_text(std::string_view text) {
    TC_ASSIGN_OR_RETURN(json_fields::TextJson value, json_fields::parse_settings_text(text));
    return read_config(value);
}

}  // namespace tc
