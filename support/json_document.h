// JSON text checked in full once, its values built as JsonValue only when read. A page call
// can carry megabytes that its command never reads (an event nobody listens to, members a
// command ignores): checking the text costs a fraction of building it all.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "support/json_value.h"

namespace tc {

// True when arrays and objects in `text` nest deeper than `max_depth` (brackets inside
// strings do not count). One pass without recursion: any input is safe to give it.
bool json_nesting_deeper_than(std::string_view text, std::size_t max_depth);

class JsonDocument {
public:
    enum class Refusal { NotJson, TooDeep };

    // Checks the whole text: JSON as RFC 8259 has it, in UTF-8, with arrays and objects nested
    // at most `max_depth` deep. What it accepts and the values read from it are exactly what
    // JsonValue::parse gives.
    static std::variant<JsonDocument, Refusal> parse(std::string_view text, std::size_t max_depth);
    // A value built already.
    explicit JsonDocument(JsonValue value);

    bool is_object() const;
    bool is_null() const;
    // The whole value, built on first use.
    const JsonValue& value() const;
    // Member `name` of an object (the last of that name, as JsonValue::parse keeps it), built
    // on first use; nullptr when absent or when the document is not an object. The pointer
    // stays valid as long as a copy of the document lives.
    const JsonValue* member(std::string_view name) const;
    // Member `name` when it is a text, read in place without building anything; valid as long
    // as a copy of the document lives.
    std::optional<std::string_view> string_member(std::string_view name) const;

private:
    struct State;
    explicit JsonDocument(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    // Copies share one checked text and what was built from it; reading is thread-safe.
    std::shared_ptr<State> m_state;
};

}  // namespace tc
