#include "updater/config.h"

#include "updater/settings_reader.h"

#include <array>

namespace tc {

namespace {

using settings::DuplicateKeys;

constexpr std::string_view kConfigExpected = "struct Config";
constexpr std::string_view kConfigLengthExpected = "struct Config with 8 elements";
constexpr std::string_view kWindowsExpected = "struct WindowsConfig";
constexpr std::string_view kFewerElements = "fewer elements in array";
constexpr std::string_view kInsecureEndpoint =
    "The configured updater endpoint must use a secure protocol like `https`.";

struct FieldName {
    std::string_view name;
    std::string_view alias;  // empty when the key has none
};

// Where in the text the object being read sits, so repeated keys can be found.
struct Where {
    const DuplicateKeys* duplicates;
    std::string pointer;

    bool repeated(std::string_view key) const {
        return duplicates != nullptr &&
               duplicates->count({pointer, std::string(key)}) != 0;
    }
    Where child(std::string_view step) const { return Where{duplicates, pointer + std::string(step)}; }
};

Result<bool> read_bool(const JsonValue& v) {
    if (!v.is_boolean()) return settings::invalid_type(v, "a boolean");
    return v.get<bool>();
}

Result<std::string> read_string(const JsonValue& v) {
    if (!v.is_string()) return settings::invalid_type(v, "a string");
    return v.get<std::string>();
}

Result<std::vector<std::string>> read_strings(const JsonValue& v) {
    if (!v.is_array()) return settings::invalid_type(v, "a sequence");
    std::vector<std::string> out;
    out.reserve(v.size());
    for (const JsonValue& item : v) {
        TC_ASSIGN_OR_RETURN(std::string text, read_string(item));
        out.push_back(std::move(text));
    }
    return out;
}

Result<std::vector<Url>> read_urls(const JsonValue& v) {
    if (!v.is_array()) return settings::invalid_type(v, "a sequence");
    std::vector<Url> out;
    out.reserve(v.size());
    for (const JsonValue& item : v) {
        if (!item.is_string()) return settings::invalid_type(item, "a string representing a URL");
        TC_ASSIGN_OR_RETURN(Url url, parse_url(item.get_ref<const std::string&>()));
        out.push_back(std::move(url));
    }
    return out;
}

Result<WindowsUpdateInstallMode> read_install_mode(const JsonValue& v) {
    if (!v.is_string()) return settings::invalid_type(v, "a string");
    const auto& text = v.get_ref<const std::string&>();
    for (auto mode : {WindowsUpdateInstallMode::BasicUi, WindowsUpdateInstallMode::Quiet,
                      WindowsUpdateInstallMode::Passive}) {
        if (text == install_mode_name(mode)) return mode;
    }
    return make_error("unknown variant `" + text + "`, expected one of `basicUi`, `quiet`, `passive`");
}

// Maps an object's keys to field indexes; a field met twice (under its name, its
// alias, or repeated in the text) is a duplicate. Unknown keys are skipped.
template <size_t N, typename ReadField>
Status read_object(const JsonValue& object, const Where& where,
                   const std::array<FieldName, N>& fields, std::array<bool, N>& seen,
                   ReadField&& read_field) {
    for (const auto& [key, value] : object.items()) {
        size_t index = N;
        for (size_t i = 0; i < N; ++i) {
            if (key == fields[i].name || (!fields[i].alias.empty() && key == fields[i].alias)) {
                index = i;
                break;
            }
        }
        if (index == N) continue;
        if (seen[index]) return settings::duplicate_field(fields[index].name);
        seen[index] = true;
        TC_TRY(read_field(index, key, value));
        if (where.repeated(key)) return settings::duplicate_field(fields[index].name);
    }
    return ok_status();
}

template <typename T>
Status assign(T& field, Result<T> value) {
    TC_ASSIGN_OR_RETURN(field, std::move(value));
    return ok_status();
}

constexpr std::array<FieldName, 2> kWindowsFields{{
    {"installerArgs", "installer-args"},
    {"installMode", "install-mode"},
}};

Status read_windows_field(WindowsConfig& out, size_t index, const JsonValue& value) {
    if (index == 0) return assign(out.installerArgs, read_strings(value));
    return assign(out.installMode, read_install_mode(value));
}

Result<WindowsConfig> read_windows(const JsonValue& v, const Where& where) {
    WindowsConfig out;
    if (v.is_object()) {
        std::array<bool, 2> seen{};
        TC_TRY(read_object(v, where, kWindowsFields, seen, [&](size_t index, const std::string&, const JsonValue& value) {
            return read_windows_field(out, index, value);
        }));
        return out;
    }
    if (v.is_array()) {
        // Both fields have defaults, so a short array is fine.
        if (v.size() > kWindowsFields.size()) return settings::invalid_length(v.size(), kFewerElements);
        for (size_t i = 0; i < v.size(); ++i) TC_TRY(read_windows_field(out, i, v[i]));
        return out;
    }
    return settings::invalid_type(v, kWindowsExpected);
}

constexpr std::array<FieldName, 8> kConfigFields{{
    {"dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol"},
    {"dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs"},
    {"dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames"},
    {"endpoints", ""},
    {"pubkey", ""},
    {"requireSignedVersion", "require-signed-version"},
    {"allowDowngrades", "allow-downgrades"},
    {"windows", ""},
}};
constexpr size_t kPubkeyIndex = 4;
constexpr size_t kWindowsIndex = 7;

Status read_config_field(Config& out, size_t index, const JsonValue& value, const Where& where) {
    switch (index) {
    case 0: return assign(out.dangerousInsecureTransportProtocol, read_bool(value));
    case 1: return assign(out.dangerousAcceptInvalidCerts, read_bool(value));
    case 2: return assign(out.dangerousAcceptInvalidHostnames, read_bool(value));
    case 3: return assign(out.endpoints, read_urls(value));
    case 4: return assign(out.pubkey, read_string(value));
    case 5: return assign(out.requireSignedVersion, read_bool(value));
    case 6: return assign(out.allowDowngrades, read_bool(value));
    default:
        // null means absent
        if (value.is_null()) {
            out.windows.reset();
            return ok_status();
        }
        {
        TC_ASSIGN_OR_RETURN(WindowsConfig windows, read_windows(value, where));
        out.windows = std::move(windows);
        return ok_status();
    }
    }
}

Result<Config> read_config(const JsonValue& v, const Where& where) {
    Config out;
    if (v.is_object()) {
        std::array<bool, 8> seen{};
        TC_TRY(read_object(v, where, kConfigFields, seen, [&](size_t index, const std::string& key, const JsonValue& value) {
            return read_config_field(out, index, value, where.child(settings::pointer_step(key)));
        }));
        if (!seen[kPubkeyIndex]) return settings::missing_field("pubkey");
        return out;
    }
    if (v.is_array()) {
        // By position. pubkey and windows have no default here: an array that ends
        // before one of them names that field's position as its length.
        for (size_t i = 0; i < kConfigFields.size(); ++i) {
            if (i >= v.size()) {
                if (i <= kPubkeyIndex) return settings::invalid_length(kPubkeyIndex, kConfigLengthExpected);
                if (i == kWindowsIndex) return settings::invalid_length(kWindowsIndex, kConfigLengthExpected);
                continue;
            }
            TC_TRY(read_config_field(out, i, v[i], where.child("/" + std::to_string(i))));
        }
        if (v.size() > kConfigFields.size()) return settings::invalid_length(v.size(), kFewerElements);
        return out;
    }
    return settings::invalid_type(v, kConfigExpected);
}

Result<Config> check_endpoints(Config config) {
    if (config.dangerousInsecureTransportProtocol) return config;
    for (const Url& endpoint : config.endpoints) {
        if (endpoint.scheme() != "https") return make_error(std::string(kInsecureEndpoint));
    }
    return config;
}

}  // namespace

std::string_view install_mode_name(WindowsUpdateInstallMode mode) {
    switch (mode) {
    case WindowsUpdateInstallMode::BasicUi: return "basicUi";
    case WindowsUpdateInstallMode::Quiet: return "quiet";
    case WindowsUpdateInstallMode::Passive: return "passive";
    }
    return "passive";
}

Result<Config> parse_config(const JsonValue& value) {
    TC_ASSIGN_OR_RETURN(Config config, read_config(value, Where{nullptr, ""}));
    return check_endpoints(std::move(config));
}

Result<Config> parse_config_text(std::string_view text) {
    DuplicateKeys duplicates;
    TC_ASSIGN_OR_RETURN(JsonValue value, settings::parse_text(text, duplicates));
    TC_ASSIGN_OR_RETURN(Config config, read_config(value, Where{&duplicates, ""}));
    return check_endpoints(std::move(config));
}

}  // namespace tc
