/*
 * Parses JSON text through nlohmann's SAX interface into a value while recording keys repeated
 * inside one object, and builds the reader's error texts for unexpected values, lengths and
 * fields. The builder keeps a stack of frames, one per open object or array, and places each
 * arriving value into the innermost one. A container's frame stores only its pointer step from its
 * parent, so a duplicate's JSON pointer is the concatenation of the open frames' steps from the
 * root down. parse_text runs the builder and trims the library's error code from any failure
 * message.
 */
#include "updater/settings_reader.h"

#include <fmt/format.h>

#include <vector>

namespace tc::settings {

// Escapes each character on its own so nothing is escaped twice: the key "a/~b" gives "/a~1~0b",
// and an empty key gives "/".
std::string pointer_step(std::string_view key) {
    std::string out = "/";
    for (char c : key) {
        if (c == '~') {
            out += "~0";
        } else if (c == '/') {
            out += "~1";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

namespace {

// Builds the value like nlohmann's own DOM parser, and notes repeated keys. Frames
// keep only the step from their parent, so the pointer is assembled only when a
// duplicate is actually found.
class TrackingBuilder {
public:
    using number_integer_t = JsonValue::number_integer_t;
    using number_unsigned_t = JsonValue::number_unsigned_t;
    using number_float_t = JsonValue::number_float_t;
    using string_t = JsonValue::string_t;
    using binary_t = JsonValue::binary_t;

    // Both references must outlive the builder; `root` is overwritten when the top-level value
    // arrives.
    TrackingBuilder(JsonValue& root, DuplicateKeys& duplicates)
        : m_root(root), m_duplicates(duplicates) {}

    bool null() { return put(JsonValue(nullptr)); }
    bool boolean(bool v) { return put(JsonValue(v)); }
    bool number_integer(number_integer_t v) { return put(JsonValue(v)); }
    bool number_unsigned(number_unsigned_t v) { return put(JsonValue(v)); }
    // The number's source text is ignored; only the parsed double is kept.
    bool number_float(number_float_t v, const string_t&) { return put(JsonValue(v)); }
    bool string(string_t& v) { return put(JsonValue(std::move(v))); }
    bool binary(binary_t& v) { return put(JsonValue::binary(std::move(v))); }

    // put_slot has just set m_step to this object's step from its parent, and moving it into the
    // new frame records that step; the next put_slot call sets m_step afresh.
    bool start_object(std::size_t) {
        JsonValue* slot = put_slot(JsonValue::object());
        m_frames.push_back(Frame{slot, std::move(m_step), {}, {}, 0});
        return true;
    }
    bool key(string_t& k) {
        Frame& f = m_frames.back();
        // A failed insert means the key was already seen in this object. For {"a":{"b":1,"b":2}}
        // the open frames' steps are "" and "/a", so ("/a", "b") is recorded; a repeat at the top
        // level gives ("", "b"). The later value still replaces the earlier one in put_slot.
        if (!f.keys.insert(k).second) {
            std::string pointer;
            for (const Frame& frame : m_frames) pointer += frame.step;
            m_duplicates.emplace(std::move(pointer), k);
        }
        f.pending_key = std::move(k);
        return true;
    }
    // The container was placed when it started, so closing it only makes the parent current again.
    bool end_object() {
        m_frames.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        JsonValue* slot = put_slot(JsonValue::array());
        m_frames.push_back(Frame{slot, std::move(m_step), {}, {}, 0});
        return true;
    }
    bool end_array() {
        m_frames.pop_back();
        return true;
    }
    // Returning false stops sax_parse, which then returns false; parse_text reads the message kept
    // here.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        m_error = e.what();
        return false;
    }

    const std::string& error() const { return m_error; }

private:
    // A frame's `value` stays valid because its parent gets no new element until this frame is
    // popped; `next_index` numbers array elements for their steps.
    struct Frame {
        JsonValue* value;
        std::string step;  // from the parent: the pointer step of this container
        std::set<std::string> keys;
        std::string pending_key;
        size_t next_index;
    };

    bool put(JsonValue v) {
        put_slot(std::move(v));
        return true;
    }

    // Places a value in the current container and prepares the step a child container
    // would take from it.
    JsonValue* put_slot(JsonValue v) {
        // With no open frame the value is the whole document, and its empty step makes the root's
        // pointer "".
        if (m_frames.empty()) {
            m_root = std::move(v);
            m_step.clear();
            return &m_root;
        }
        Frame& f = m_frames.back();
        // In an object the slot is named by the last key() call; operator[] overwrites a value
        // already under that key, which is how a duplicate's later value wins.
        if (f.value->is_object()) {
            m_step = pointer_step(f.pending_key);
            JsonValue& slot = (*f.value)[f.pending_key];
            slot = std::move(v);
            return &slot;
        }
        // Array steps are element indexes: the third element gets "/2", and next_index is advanced
        // after use.
        m_step = "/" + std::to_string(f.next_index++);
        f.value->push_back(std::move(v));
        return &f.value->back();
    }

    JsonValue& m_root;
    DuplicateKeys& m_duplicates;
    std::vector<Frame> m_frames;
    std::string m_step;
    std::string m_error;
};

}  // namespace

// In strict mode text after the first value is an error. On failure, duplicates found before the
// error stay in `duplicates`.
Result<JsonValue> parse_text(std::string_view text, DuplicateKeys& duplicates) {
    JsonValue root;
    TrackingBuilder builder(root, duplicates);
    bool ok = JsonValue::sax_parse(text.begin(), text.end(), &builder,
                                   JsonValue::input_format_t::json, /*strict=*/true);
    if (!ok) {
        std::string message = builder.error();
        // Drop nlohmann's "[json.exception.parse_error.101] " prefix: the page or the
        // developer needs the position and reason, not the library's code.
        if (auto close = message.find("] "); !message.empty() && message[0] == '[' &&
                                              close != std::string::npos) {
            message.erase(0, close + 2);
        }
        // An empty message falls back to a generic text.
        return make_error(message.empty() ? "invalid JSON text" : message);
    }
    return root;
}

std::string describe_unexpected(const JsonValue& value) {
    switch (value.type()) {
    case JsonValue::value_t::null: return "null";
    case JsonValue::value_t::boolean:
        return fmt::format("boolean `{}`", value.get<bool>() ? "true" : "false");
    case JsonValue::value_t::number_integer:
        return fmt::format("integer `{}`", value.get<JsonValue::number_integer_t>());
    case JsonValue::value_t::number_unsigned:
        return fmt::format("integer `{}`", value.get<JsonValue::number_unsigned_t>());
    // dump() prints the float as the JSON output would, so the text matches what was written.
    case JsonValue::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
    // The string is shown quoted and escaped as JSON; the replace handler substitutes invalid
    // UTF-8 instead of throwing while formatting an error.
    case JsonValue::value_t::string: return fmt::format("string {}", value.dump(-1, ' ', false, JsonValue::error_handler_t::replace));
    case JsonValue::value_t::array: return "sequence";
    case JsonValue::value_t::object: return "map";
    case JsonValue::value_t::binary: return "byte array";
    // A discarded value falls through to the generic description.
    case JsonValue::value_t::discarded: break;
    }
    return "unexpected value";
}

Error invalid_type(const JsonValue& value, std::string_view expected) {
    return make_error(fmt::format("invalid type: {}, expected {}", describe_unexpected(value), expected));
}

Error invalid_length(size_t length, std::string_view expected) {
    return make_error(fmt::format("invalid length {}, expected {}", length, expected));
}

Error missing_field(std::string_view name) {
    return make_error(fmt::format("missing field `{}`", name));
}

Error duplicate_field(std::string_view name) {
    return make_error(fmt::format("duplicate field `{}`", name));
}

}  // namespace tc::settings
