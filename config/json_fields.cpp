/*
 * Implements the shared error texts and value descriptions used by the settings readers, and a
 * text parser that builds an ordered JSON tree in which a repeated key stays as two members. Both
 * describe overloads forward to one template, so the two JSON flavours name values in the same
 * words. The error builders format with fmt and wrap the text with make_error; unknown_variant and
 * accepted_names pass their name lists through one_of. parse_settings_text drives nlohmann's SAX
 * parser with a private TextTreeBuilder, whose parse_error callback keeps the message that the
 * function then returns as its error.
 */
#include "config/json_fields.h"

namespace tc::json_fields {

namespace {

// Signed and unsigned integers get the same word, so a 5 stored either way reads "integer `5`".
template <class J>
std::string describe_value(const J& v) {
    switch (v.type()) {
    case nlohmann::json::value_t::null:
        return "null";
    case nlohmann::json::value_t::boolean:
        return fmt::format("boolean `{}`", v.template get<bool>());
    case nlohmann::json::value_t::number_integer:
        return fmt::format("integer `{}`", v.template get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
        return fmt::format("integer `{}`", v.template get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
        // dump() writes the number the way JSON writes it, so 1.0 stays "1.0", where plain fmt
        // would print "1".
        return fmt::format("floating point `{}`", v.dump());
    case nlohmann::json::value_t::string:
        return "string " + debug_quote(v.template get_ref<const std::string&>());
    // A binary value is named the same as an array.
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::binary:
        return "sequence";
    case nlohmann::json::value_t::object:
        return "map";
    // A discarded value leaves the switch and falls to the generic "value" text below.
    case nlohmann::json::value_t::discarded:
        break;
    }
    return "value";
}

}  // namespace

std::string describe(const nlohmann::json& v) { return describe_value(v); }
std::string describe(const nlohmann::ordered_json& v) { return describe_value(v); }

Error unknown_field(std::string_view key, std::string_view expected) {
    return make_error(fmt::format("unknown field `{}`, expected {}", key, expected));
}

Error duplicate_field(std::string_view name) {
    return make_error(fmt::format("duplicate field `{}`", name));
}

Error missing_field(std::string_view name) {
    return make_error(fmt::format("missing field `{}`", name));
}

Error invalid_length(std::size_t length, std::string_view expected) {
    return make_error(fmt::format("invalid length {}, expected {}", length, expected));
}

Error unknown_variant(std::string_view text, std::span<const std::string_view> names) {
    return make_error(
        fmt::format("unknown variant {}, expected {}", debug_quote(text), one_of(names)));
}

// One name is shown bare in backticks; two or more are joined with commas, e.g. {"a","b"} gives
// "one of `a`, `b`"; no names give just "one of ".
std::string one_of(std::span<const std::string_view> names) {
    if (names.size() == 1) return fmt::format("`{}`", names[0]);
    std::string out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += fmt::format("`{}`", names[i]);
    }
    return out;
}

// Each field contributes its name, alias and extra in that order, skipping empty ones, so
// {"x","y",""} adds `x` and `y`.
std::string accepted_names(std::span<const FieldNames> fields) {
    std::vector<std::string_view> names;
    for (const auto& f : fields) {
        for (auto n : {f.name, f.alias, f.extra}) {
            if (!n.empty()) names.push_back(n);
        }
    }
    return one_of(names);
}

namespace {

// Builds the tree from parser events. Containers are only ever appended to while they are
// the innermost open one, so the pointers on the stack stay valid.
class TextTreeBuilder {
public:
    using string_t = TextJson::string_t;
    using binary_t = TextJson::binary_t;

    // The put used by each scalar callback returns a non-null pointer on all three of its paths,
    // so these return true and the parse goes on; a false return would stop sax_parse.
    bool null() { return put(TextJson(nullptr)) != nullptr; }
    bool boolean(bool v) { return put(TextJson(v)) != nullptr; }
    bool number_integer(TextJson::number_integer_t v) { return put(TextJson(v)) != nullptr; }
    bool number_unsigned(TextJson::number_unsigned_t v) { return put(TextJson(v)) != nullptr; }
    // The number's original text is ignored; only the parsed double is stored.
    bool number_float(TextJson::number_float_t v, const string_t&) {
        return put(TextJson(v)) != nullptr;
    }
    bool string(string_t& v) { return put(TextJson(std::move(v))) != nullptr; }
    bool binary(binary_t&) { return false; }  // never produced by the JSON text parser
    // The container is first placed in its parent (or becomes the root), then pushed, so later
    // values land inside it; the size hint is unused.
    bool start_object(std::size_t) {
        m_stack.push_back(put(TextJson(TextJson::value_t::object)));
        return true;
    }
    // The key waits in m_key until the next put moves it into a member; a nested container's put
    // consumes it before the inner container's own keys arrive.
    bool key(string_t& k) {
        m_key = std::move(k);
        return true;
    }
    bool end_object() {
        m_stack.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        m_stack.push_back(put(TextJson(TextJson::value_t::array)));
        return true;
    }
    bool end_array() {
        m_stack.pop_back();
        return true;
    }
    // Returning false makes sax_parse stop and report failure; the position and last-token
    // arguments are unused.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        std::string_view what = ex.what();
        // Drop the library's "[json.exception.parse_error.101] " tag.
        if (auto end = what.find("] "); !what.empty() && what[0] == '[' && end != what.npos) {
            what.remove_prefix(end + 2);
        }
        m_error = std::string(what);
        return false;
    }

    std::optional<std::string> m_error;
    TextJson m_root;

private:
    // With no container open the value becomes the root, which covers a top-level scalar as well
    // as a top-level container.
    TextJson* put(TextJson value) {
        if (m_stack.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        TextJson* top = m_stack.back();
        if (top->is_array()) {
            auto& items = top->get_ref<TextJson::array_t&>();
            items.push_back(std::move(value));
            return &items.back();
        }
        // Append through the underlying vector: the map's own insert would merge a repeated key.
        auto& members =
            static_cast<TextJson::object_t::Container&>(top->get_ref<TextJson::object_t&>());
        // Moving m_key out leaves it to be refilled by the next key callback.
        members.emplace_back(std::move(m_key), std::move(value));
        return &members.back().second;
    }

    std::vector<TextJson*> m_stack;
    std::string m_key;
};

}  // namespace

// On success the builder's root is moved out; a thrown exception becomes an error with its what()
// text, and a false return uses the captured parse message or a generic text.
Result<TextJson> parse_settings_text(std::string_view text) {
    TextTreeBuilder builder;
    bool ok = false;
    try {
        ok = TextJson::sax_parse(text.begin(), text.end(), &builder);
    } catch (const std::exception& e) {
        return make_error(e.what());
    }
    if (!ok) return make_error(builder.m_error.value_or("invalid JSON text"));
    return std::move(builder.m_root);
}

}  // namespace tc::json_fields
