/*
 * Turns a static table of named command bodies into a group dispatcher, and gives bodies the
 * helpers they share: answering later from a worker or the main thread, the calling page's
 * resource table, channel arguments and typed reading of JSON arguments. A body returns a
 * CommandResult, and the dispatcher settles it at once unless it is `later()`. In that case the
 * helper that scheduled the work settles its own copy of the resolver when the work returns.
 * `Args` and `NestedArg` send every conversion through the `read_json_as` specialisations, so
 * their error texts are all built by `Args::error` or `NestedArg::error`.
 */
#include "shell/groups/command_table.h"

#include <fmt/format.h>

#include <limits>

#include "shell/bridge/async_pool.h"

namespace tc {

// Switches on the variant index in the order the constructors fill it: 0 is JSON, 1 is bytes, 2 is
// an error (only its message reaches the page) and 3 is `later()`. Case 3 falls to default and
// answers nothing. The `&&` qualifier makes callers move from the result, so the held answer can
// be moved out.
void CommandResult::settle(const InvokeResolver& resolver) && {
    switch (m_value.index()) {
    case 0:
        resolver.resolve(std::move(std::get<0>(m_value)));
        break;
    case 1:
        resolver.resolve(std::move(std::get<1>(m_value)));
        break;
    case 2:
        resolver.reject(std::get<2>(m_value).message);
        break;
    default:
        break;
    }
}

// The lambda captures the span, not the entries, so the table must outlive it. Lookup is a linear
// scan by exact name and the first match wins, so a later entry with the same name is never
// reached.
CommandGroup::Dispatcher table_dispatcher(std::span<const CommandEntry> table) {
    return [table](const GroupHandle& app, Invoke& call) {
        for (const CommandEntry& entry : table) {
            if (entry.name != call.command) continue;
            // Taken as a local before the body runs, because the body gets `call` by non-const
            // reference; the answer goes to the resolver as it stood at dispatch.
            InvokeResolver resolver = call.resolver;
            if (!entry.body) {
                resolver.reject(not_available_text(call.cmd));
                return true;
            }
            CommandResult result = entry.body(app, call);
            // A `later()` result is left alone, because the body or a helper such as
            // `answer_on_worker` settles its own resolver copy. Either way the call counts as
            // handled.
            if (!result.is_later()) std::move(result).settle(resolver);
            return true;
        }
        // False lets the caller look for the command elsewhere, since no entry of this table has
        // the name.
        return false;
    };
}

CommandResult answer_on_worker(const Invoke& call, std::function<CommandResult()> work) {
    // The lambda holds its own resolver and `work`, so it does not depend on `call` once this
    // returns. Whatever `work` gives, an error included, settles the call on the pool thread, but
    // a `later()` from `work` answers nothing.
    spawn_async([resolver = call.resolver, work = std::move(work)] { work().settle(resolver); });
    return later();
}

CommandResult answer_on_main_thread(const GroupHandle& app, const Invoke& call,
                                    std::function<CommandResult()> work) {
    // The same capture pattern as `answer_on_worker`. Returning `later()` keeps the dispatcher
    // from settling as well, so only the lambda answers the call.
    app.run_on_main_thread(
        [resolver = call.resolver, work = std::move(work)] { work().settle(resolver); });
    return later();
}

Result<SharedResourceTable> page_resources(const GroupHandle& app, const Invoke& call) {
    // The web view is found by the label the call came from, not by any page argument. A label
    // that finds no web view gives kWebviewNotFound.
    auto webview = app.find_webview(WebviewLabel{call.webview_label});
    if (!webview) return make_error(kWebviewNotFound);
    return webview->resources();
}

std::string not_available_text(std::string_view cmd) {
    return fmt::format("Command {} is not available yet", cmd);
}

Result<PageChannel> channel_arg(const GroupHandle& app, const Invoke& call, const Args& args,
                                std::string_view name) {
    // Any error reading the id returns with the argument's prefix. The channel's owner is the
    // calling web view and document, both taken from the call.
    TC_ASSIGN_OR_RETURN(CallbackId id, args.get<CallbackId>(name));
    return PageChannel(app, ChannelOwner{call.webview_label, call.document}, id);
}

// Null unless the body holds raw bytes. The pointer points into `call`, so it is valid only as
// long as the call is.
const Bytes* raw_bytes(const Invoke& call) { return std::get_if<Bytes>(&call.body); }

Result<Args> Args::of(const Invoke& call) {
    const JsonDocument* body = json_arguments(call);
    // A null document pointer and a JSON null both give an Args without an object. Required reads
    // then report missing fields, and optional reads give nullopt.
    if (body == nullptr || body->is_null()) return Args(nullptr, call.command);
    // Any other non-object, such as an array or a number, fails the call before any argument is
    // read.
    if (!body->is_object()) {
        return make_error(fmt::format("invalid args for command `{}`: {}", call.command,
                                      json_invalid_type_message(body->value(), "a map")));
    }
    return Args(body, call.command);
}

const JsonValue* Args::find(std::string_view name) const {
    // Only what a command reads is built: large members it ignores cost nothing.
    return m_object ? m_object->member(name) : nullptr;
}

std::optional<NestedArg> Args::nested(std::string_view name) const {
    const JsonValue* value = find(name);
    // A member given as JSON null counts as absent here, unlike in `get_nullable`.
    if (value == nullptr || value->is_null()) return std::nullopt;
    // The view keeps pointers to this Args and to `name`, so both must outlive it.
    return NestedArg(*value, *this, name);
}

Error Args::error(std::string_view name, std::string_view detail) const {
    return make_error(
        fmt::format("invalid args `{}` for command `{}`: {}", name, m_command, detail));
}

const JsonValue* NestedArg::find(std::string_view field) const {
    // A value that is not an object has no fields, so every `get` on such a view reports a missing
    // field.
    if (!m_value->is_object()) return nullptr;
    auto it = m_value->find(field);
    return it == m_value->end() ? nullptr : &*it;
}

Error NestedArg::error(std::string_view detail) const {
    // A view built directly has no owning Args, so the detail is the whole text, for callers that
    // add their own prefix.
    return m_args ? m_args->error(m_name, detail) : make_error(std::string(detail));
}

Error NestedArg::invalid_type(const JsonValue& part, std::string_view expected) const {
    return error(json_invalid_type_message(part, expected));
}

Error NestedArg::field_error(std::string_view field, std::string_view detail) const {
    // Named puts the field's name before the conversion text. Missing-field errors never come
    // here, because they already name the field.
    if (m_fields == FieldErrors::Bare) return error(detail);
    return error(fmt::format("field `{}`: {}", field, detail));
}

namespace {

// Range-checks a JSON integer against T before narrowing. Unsigned JSON numbers are compared with
// T's max, signed ones with both ends, and floats, strings and other kinds never fit. For example,
// 3000000000 read as i32 fails for exceeding 2147483647, and -1 read as u32 fails the min check
// against 0.
template <class T>
Result<T> integer_as(const JsonValue& value, const char* expected) {
    bool fits = false;
    if (value.is_number_unsigned()) {
        fits =
            value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    } else if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        // The upper bound is compared as unsigned so that a T whose max is beyond int64 range,
        // such as u64, does not overflow the cast. Negative values pass that half and are limited
        // only by the min check.
        fits = v >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
               (v < 0 || static_cast<std::uint64_t>(v) <=
                             static_cast<std::uint64_t>(std::numeric_limits<T>::max()));
    }
    if (!fits) return make_error(json_invalid_type_message(value, expected));
    // The check above guarantees the stored value fits T, so the cast from whichever form it is
    // stored in is exact.
    return static_cast<T>(value.is_number_unsigned() ? static_cast<T>(value.get<std::uint64_t>())
                                                     : static_cast<T>(value.get<std::int64_t>()));
}

}  // namespace

template <>
Result<std::string> read_json_as<std::string>(const JsonValue& value) {
    if (!value.is_string()) return make_error(json_invalid_type_message(value, "a string"));
    return value.get<std::string>();
}

template <>
Result<bool> read_json_as<bool>(const JsonValue& value) {
    if (!value.is_boolean()) return make_error(json_invalid_type_message(value, "a boolean"));
    return value.get<bool>();
}

template <>
Result<std::int32_t> read_json_as<std::int32_t>(const JsonValue& value) {
    return integer_as<std::int32_t>(value, "i32");
}

template <>
Result<std::uint32_t> read_json_as<std::uint32_t>(const JsonValue& value) {
    return integer_as<std::uint32_t>(value, "u32");
}

template <>
Result<std::int64_t> read_json_as<std::int64_t>(const JsonValue& value) {
    return integer_as<std::int64_t>(value, "i64");
}

template <>
Result<std::uint64_t> read_json_as<std::uint64_t>(const JsonValue& value) {
    return integer_as<std::uint64_t>(value, "u64");
}

template <>
Result<double> read_json_as<double>(const JsonValue& value) {
    // Any JSON number converts, integer or fractional; integers beyond double precision lose their
    // low digits.
    if (!value.is_number()) return make_error(json_invalid_type_message(value, "f64"));
    return value.get<double>();
}

template <>
Result<JsonValue> read_json_as<JsonValue>(const JsonValue& value) {
    // Accepts every value, null included, and returns it by value.
    return value;
}

template <>
Result<std::vector<std::string>> read_json_as<std::vector<std::string>>(const JsonValue& value) {
    if (!value.is_array()) return make_error(json_invalid_type_message(value, "a sequence"));
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const JsonValue& item : value) {
        // One bad element fails the whole list, and the error text describes that element rather
        // than the array.
        if (!item.is_string()) return make_error(json_invalid_type_message(item, "a string"));
        out.push_back(item.get<std::string>());
    }
    return out;
}

template <>
Result<Bytes> read_json_as<Bytes>(const JsonValue& value) {
    if (!value.is_array())
        return make_error(json_invalid_type_message(value, "a sequence of bytes"));
    Bytes out;
    out.reserve(value.size());
    for (const JsonValue& item : value) {
        // Only unsigned integers from 0 to 255 pass. Negative, fractional or larger numbers and
        // non-numbers fail with the element's own type text.
        if (!item.is_number_unsigned() || item.get<std::uint64_t>() > 255) {
            return make_error(json_invalid_type_message(item, "u8"));
        }
        out.push_back(static_cast<std::uint8_t>(item.get<std::uint64_t>()));
    }
    return out;
}

}  // namespace tc
