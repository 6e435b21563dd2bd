// Typed reading of settings records from JSON, with the error texts every settings record
// shares ("unknown field", "duplicate field", "missing field", "invalid type").
// Used by the settings readers; the JSON they read may come from a page (untrusted).
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace tc::json_fields {

// Error texts.
Error unknown_field(std::string_view key, std::string_view expected);
Error duplicate_field(std::string_view name);
Error missing_field(std::string_view name);
Error invalid_length(std::size_t length, std::string_view expected);
Error unknown_variant(std::string_view text, std::span<const std::string_view> names);

// "one of `a`, `b`, `c`" (or "`a`" for a single name).
std::string one_of(std::span<const std::string_view> names);

// How an unexpected JSON value is named in an error, the one wording for settings and
// page arguments alike: "null", "boolean `true`", "integer `5`", "floating point `1.0`"
// (written as JSON writes it, decimal point kept), "string \"x\"" (quoted by `debug_quote`
// like every outside text in an error), "sequence", "map".
std::string describe(const nlohmann::json& v);
std::string describe(const nlohmann::ordered_json& v);

template <class J>
Error invalid_type(const J& v, std::string_view expected) {
    return make_error(fmt::format("invalid type: {}, expected {}", describe(v), expected));
}

template <class J>
Error invalid_value(const J& v, std::string_view expected) {
    return make_error(fmt::format("invalid value: {}, expected {}", describe(v), expected));
}

template <class J>
Status read_bool(const J& v, bool& out) {
    if (!v.is_boolean()) return invalid_type(v, "a boolean");
    out = v.template get<bool>();
    return ok_status();
}

template <class J>
Status read_number(const J& v, double& out) {
    if (!v.is_number()) return invalid_type(v, "a number");
    out = v.template get<double>();
    return ok_status();
}

template <class J>
Status read_text(const J& v, std::string& out) {
    if (!v.is_string()) return invalid_type(v, "a string");
    out = v.template get_ref<const std::string&>();
    return ok_status();
}

// An integer that fits in T (an unsigned type); floating-point numbers are refused.
template <class T, class J>
Status read_unsigned(const J& v, T& out) {
    static_assert(std::is_unsigned_v<T>);
    constexpr auto max = std::numeric_limits<T>::max();
    auto expected = fmt::format("an integer from 0 to {}", max);
    if (!v.is_number_integer()) return invalid_type(v, expected);
    if (v.is_number_unsigned()) {
        auto n = v.template get<std::uint64_t>();
        if (n > max) return invalid_value(v, expected);
        out = static_cast<T>(n);
        return ok_status();
    }
    auto n = v.template get<std::int64_t>();
    if (n < 0 || static_cast<std::uint64_t>(n) > max) return invalid_value(v, expected);
    out = static_cast<T>(n);
    return ok_status();
}

// null means none; anything else is read by `read`.
template <class J, class T, class F>
Status read_optional(const J& v, std::optional<T>& out, F&& read) {
    if (v.is_null()) {
        out.reset();
        return ok_status();
    }
    T value{};
    TC_TRY(read(v, value));
    out = std::move(value);
    return ok_status();
}

template <class J, class T, class F>
Status read_list(const J& v, std::vector<T>& out, F&& read) {
    if (!v.is_array()) return invalid_type(v, "a sequence");
    std::vector<T> items;
    items.reserve(v.size());
    for (const auto& item : v) {
        T value{};
        TC_TRY(read(item, value));
        items.push_back(std::move(value));
    }
    out = std::move(items);
    return ok_status();
}

// A text out of a fixed set of names, mapped to the enum value at the same index.
template <class E, class J>
Status read_variant(const J& v, E& out, std::span<const std::string_view> names) {
    if (!v.is_string()) return invalid_type(v, "a string");
    const auto& text = v.template get_ref<const std::string&>();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == text) {
            out = static_cast<E>(i);
            return ok_status();
        }
    }
    return unknown_variant(text, names);
}

// The accepted names of one field of a record.
struct FieldNames {
    std::string_view name;
    std::string_view alias{};
    std::string_view extra{};
    bool required = false;

    bool accepts(std::string_view key) const {
        return key == name || (!alias.empty() && key == alias) || (!extra.empty() && key == extra);
    }
};

// One field of a record: its accepted names and how its value is read into the record.
template <class J, class Rec>
struct Field {
    FieldNames names;
    Status (*read)(const J&, Rec&);
};

// Every accepted name, in declaration order, as the unknown-field message lists them.
std::string accepted_names(std::span<const FieldNames> fields);

// Reads a record from an object (keys under any accepted name, each at most once) or from an
// array (the values of the fields in declaration order; trailing optional fields may be left
// out). Objects are walked in their stored order, so a text-ordered object with a repeated
// key reports the repetition. Unknown keys fail only when `refuse_unknown` is set.
template <class J, class Rec>
Status read_record(const J& v, std::string_view record_name, bool refuse_unknown,
                   std::span<const Field<J, Rec>> fields, Rec& out) {
    const auto count = fields.size();
    std::vector<bool> seen(count, false);
    if (v.is_object()) {
        for (const auto& [key, value] : v.template get_ref<const typename J::object_t&>()) {
            std::size_t index = 0;
            while (index < count && !fields[index].names.accepts(key)) ++index;
            if (index == count) {
                if (!refuse_unknown) continue;
                std::vector<FieldNames> names;
                for (const auto& f : fields) names.push_back(f.names);
                return unknown_field(key, accepted_names(names));
            }
            if (seen[index]) return duplicate_field(fields[index].names.name);
            seen[index] = true;
            TC_TRY(fields[index].read(value, out));
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (fields[i].names.required && !seen[i]) return missing_field(fields[i].names.name);
        }
        return ok_status();
    }
    if (v.is_array()) {
        std::size_t required = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (fields[i].names.required) required = i + 1;
        }
        if (v.size() < required || v.size() > count) {
            return invalid_length(v.size(), fmt::format("struct {} with {} to {} elements",
                                                        record_name, required, count));
        }
        for (std::size_t i = 0; i < v.size(); ++i) TC_TRY(fields[i].read(v[i], out));
        return ok_status();
    }
    return invalid_type(v, fmt::format("struct {}", record_name));
}

// JSON text as a tree whose objects keep their members in text order, repeated keys
// included, so that record readers can refuse a key written twice.
using TextJson = nlohmann::ordered_json;
Result<TextJson> parse_settings_text(std::string_view text);

}  // namespace tc::json_fields
