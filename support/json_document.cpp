#include "support/json_document.h"

#include <simdjson.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tc {

namespace dom = simdjson::dom;

bool json_nesting_deeper_than(std::string_view text, std::size_t max_depth) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

namespace {

// Checking and holding a large text needs several times its size in buffers. Fresh memory
// costs more than the parse itself (every new page is a fault), and calls come one after
// another: buffers are kept for the next call, up to texts of this size.
constexpr std::size_t kKeptCapacity = 2 * 1024 * 1024;

class DocumentPool {
public:
    std::unique_ptr<dom::document> take() {
        std::lock_guard lock(m_mutex);
        if (m_free.empty()) return std::make_unique<dom::document>();
        auto document = std::move(m_free.back());
        m_free.pop_back();
        return document;
    }
    void give(std::unique_ptr<dom::document> document) {
        if (document->capacity() > kKeptCapacity) return;
        std::lock_guard lock(m_mutex);
        if (m_free.size() < kKeptDocuments) m_free.push_back(std::move(document));
    }

private:
    // A message call holds two at once: its envelope and its arguments.
    static constexpr std::size_t kKeptDocuments = 2;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<dom::document>> m_free;
};

// Never destroyed: documents can outlive static destruction.
DocumentPool& document_pool() {
    static auto* pool = new DocumentPool;
    return *pool;
}

}  // namespace

struct JsonDocument::State {
    ~State() {
        if (checked) document_pool().give(std::move(checked));
    }
    // Null when the document was made from a built value.
    std::unique_ptr<dom::document> checked;

    std::mutex mutex;
    std::optional<JsonValue> whole;
    // Members built one by one; nullptr records an absent member.
    std::map<std::string, std::unique_ptr<JsonValue>, std::less<>> members;
};

namespace {

// The depth is bounded by the check, so the recursion is too.
JsonValue build(dom::element element) {
    switch (element.type()) {
    case dom::element_type::ARRAY: {
        JsonValue array = JsonValue::array();
        auto& items = array.get_ref<JsonValue::array_t&>();
        dom::array source = element.get_array().value_unsafe();
        items.reserve(source.size());
        for (dom::element item : source) items.push_back(build(item));
        return array;
    }
    case dom::element_type::OBJECT: {
        JsonValue object = JsonValue::object();
        auto& members = object.get_ref<JsonValue::object_t&>();
        // A repeated key keeps its last value, as JsonValue::parse does.
        dom::object source = element.get_object().value_unsafe();
        for (dom::key_value_pair member : source) {
            members.insert_or_assign(std::string(member.key), build(member.value));
        }
        return object;
    }
    case dom::element_type::INT64: {
        // JsonValue::parse reads every integer without a sign as unsigned.
        std::int64_t value = element.get_int64().value_unsafe();
        if (value >= 0) return JsonValue(static_cast<std::uint64_t>(value));
        return JsonValue(value);
    }
    case dom::element_type::UINT64:
        return JsonValue(element.get_uint64().value_unsafe());
    case dom::element_type::DOUBLE:
        return JsonValue(element.get_double().value_unsafe());
    case dom::element_type::STRING:
        return JsonValue(std::string(element.get_string().value_unsafe()));
    case dom::element_type::BOOL:
        return JsonValue(element.get_bool().value_unsafe());
    case dom::element_type::NULL_VALUE:
        break;
    }
    return JsonValue(nullptr);
}

simdjson::error_code check_into(dom::document& target, std::string_view text,
                                std::size_t max_depth) {
    thread_local dom::parser parser;
    if (parser.capacity() < text.size() || parser.max_depth() != max_depth) {
        auto error = parser.allocate(std::max(text.size(), parser.capacity()), max_depth);
        if (error) return error;
    }
    simdjson::error_code error =
        parser.parse_into_document(target, text.data(), text.size()).error();
    // A rare large text does not keep its buffers.
    if (parser.capacity() > kKeptCapacity) parser = dom::parser{};
    return error;
}

// The last member called `name` (as JsonValue::parse keeps it) of an object document.
std::optional<dom::element> last_member(const dom::document& document, std::string_view name) {
    dom::object object;
    if (document.root().get_object().get(object)) return std::nullopt;
    std::optional<dom::element> found;
    for (dom::key_value_pair field : object) {
        if (field.key == name) found = field.value;
    }
    return found;
}

}  // namespace

std::variant<JsonDocument, JsonDocument::Refusal> JsonDocument::parse(std::string_view text,
                                                                      std::size_t max_depth) {
    auto state = std::make_shared<State>();
    state->checked = document_pool().take();
    simdjson::error_code error = check_into(*state->checked, text, max_depth);
    if (error == simdjson::DEPTH_ERROR) return Refusal::TooDeep;
    if (!error) return JsonDocument(std::move(state));
    // The fast reader refuses a few texts that are JSON all the same (integers beyond 64
    // bits); the general reader decides those, within the same depth.
    if (json_nesting_deeper_than(text, max_depth)) return Refusal::TooDeep;
    JsonValue value = JsonValue::parse(text, nullptr, false);
    if (value.is_discarded()) return Refusal::NotJson;
    return JsonDocument(std::move(value));
}

JsonDocument::JsonDocument(JsonValue value) : m_state(std::make_shared<State>()) {
    m_state->whole = std::move(value);
}

bool JsonDocument::is_object() const {
    if (m_state->checked) return m_state->checked->root().is_object();
    return m_state->whole->is_object();
}

bool JsonDocument::is_null() const {
    if (m_state->checked) return m_state->checked->root().is_null();
    return m_state->whole->is_null();
}

const JsonValue& JsonDocument::value() const {
    std::lock_guard lock(m_state->mutex);
    if (!m_state->whole) m_state->whole = build(m_state->checked->root());
    return *m_state->whole;
}

std::optional<std::string_view> JsonDocument::string_member(std::string_view name) const {
    if (!m_state->checked) {
        const JsonValue* value = member(name);
        if (value == nullptr || !value->is_string()) return std::nullopt;
        return std::string_view(value->get_ref<const std::string&>());
    }
    std::optional<dom::element> found = last_member(*m_state->checked, name);
    std::string_view text;
    if (!found || found->get_string().get(text)) return std::nullopt;
    return text;
}

const JsonValue* JsonDocument::member(std::string_view name) const {
    State& state = *m_state;
    std::lock_guard lock(state.mutex);
    if (state.whole) {
        if (!state.whole->is_object()) return nullptr;
        auto it = state.whole->find(name);
        return it == state.whole->end() ? nullptr : &*it;
    }
    if (auto cached = state.members.find(name); cached != state.members.end())
        return cached->second.get();
    std::optional<dom::element> found = last_member(*state.checked, name);
    std::unique_ptr<JsonValue> built;
    if (found) built = std::make_unique<JsonValue>(build(*found));
    const JsonValue* result = built.get();
    state.members.emplace(std::string(name), std::move(built));
    return result;
}

}  // namespace tc
