// Small helpers for reading typed settings out of JSON with the reader's usual texts
// ("invalid type: {}, expected {}", "duplicate field `{}`", ...). Used by the update
// service's `Config` reader; the input comes from configuration, treated as untrusted.
#pragma once

#include "support/json_value.h"
#include "support/result.h"

#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace tc::settings {

// Keys seen more than once in one object of a JSON text: (JSON pointer of the object, key).
using DuplicateKeys = std::set<std::pair<std::string, std::string>>;

// Parses JSON text, remembering keys written twice in one object (the later value wins).
Result<JsonValue> parse_text(std::string_view text, DuplicateKeys& duplicates);

// How the reader names a value it did not expect: "boolean `true`", "string \"x\"",
// "integer `5`", "floating point `1.5`", "null", "sequence", "map".
std::string describe_unexpected(const JsonValue& value);

Error invalid_type(const JsonValue& value, std::string_view expected);
Error invalid_length(size_t length, std::string_view expected);
Error missing_field(std::string_view name);
Error duplicate_field(std::string_view name);

// One step of a JSON pointer ("/a~1b" for the key "a/b").
std::string pointer_step(std::string_view key);

}  // namespace tc::settings
