// The dispatcher of a command group: one table of {name, body} records. A body receives the
// narrow per-call handle (`GroupHandle`, shell/state/group_handle.h) and the call, and
// returns a value: an answer (JSON or bytes), an error text, or `later()` when it answers
// through the call's resolver itself (network, dialogs, the main thread). The dispatcher is
// the one place that resolves or rejects. Bodies receive untrusted page arguments and read
// them only through `Args`, so every missing or mistyped argument fails the same way.
// A record without a body names a command this build does not have yet.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/bridge/channel.h"
#include "shell/bridge/invoke.h"
#include "shell/state/group_handle.h"
#include "shell/state/plugin.h"
#include "shell/state/resource_table.h"

namespace tc {

class NestedArg;

using Bytes = std::vector<std::uint8_t>;

// What a body gives back.
class CommandResult {
public:
    struct Later {};

    CommandResult(JsonValue answer) : m_value(std::in_place_index<0>, std::move(answer)) {}
    CommandResult(Bytes answer) : m_value(std::in_place_index<1>, std::move(answer)) {}
    CommandResult(Error error) : m_value(std::in_place_index<2>, std::move(error)) {}
    CommandResult(Later) : m_value(std::in_place_index<3>) {}
    template <class T>
    CommandResult(Result<T> result) : CommandResult(from(std::move(result))) {}

    bool is_later() const { return m_value.index() == 3; }
    // Answers the call (not for `later()`).
    void settle(const InvokeResolver& resolver) &&;

private:
    template <class T>
    static CommandResult from(Result<T> result) {
        if (!result.ok()) return result.take_error();
        return CommandResult(std::move(result).value());
    }

    std::variant<JsonValue, Bytes, Error, std::monostate> m_value;
};

// The body answers later through `call.resolver` (kept by copy).
inline CommandResult later() { return CommandResult::Later{}; }
// An error answer with `text`.
inline CommandResult reject(std::string text) { return make_error(std::move(text)); }

using CommandBody = CommandResult (*)(const GroupHandle& app, Invoke& call);

struct CommandEntry {
    std::string_view name;
    CommandBody body = nullptr;
};

// Runs the entry named by the call's command; answers false (not handled) for a name the
// table does not hold. The table must outlive the dispatcher (a static array).
CommandGroup::Dispatcher table_dispatcher(std::span<const CommandEntry> table);

template <size_t N>
std::vector<std::string_view> names_of(const CommandEntry (&table)[N]) {
    std::vector<std::string_view> names;
    for (const auto& entry : table) names.push_back(entry.name);
    return names;
}

// Runs `work` on the worker pool and answers the call with its result; returns `later()`.
// For bodies that touch the disk or the network.
CommandResult answer_on_worker(const Invoke& call, std::function<CommandResult()> work);
// Runs `work` on the main thread (at once when already there) and answers the call with its
// result; returns `later()`. For bodies that read or change windows.
CommandResult answer_on_main_thread(const GroupHandle& app, const Invoke& call,
                                    std::function<CommandResult()> work);

// The resource table of the calling web view: the rids a page makes (images, menu items,
// pending updates) live there, so one page cannot reach another's, and `resources|close`
// releases any of them.
Result<SharedResourceTable> page_resources(const GroupHandle& app, const Invoke& call);

// "Command {} is not available yet" with the call's command key, for an entry without a
// body. A safeguard only: no such command is granted, so the gate refuses it first.
std::string not_available_text(std::string_view cmd);

// The one reader of a call's arguments. Missing: "invalid args `{arg}` for command `{cmd}`:
// missing field `{arg}`"; mistyped: "invalid args `{arg}` for command `{cmd}`: invalid
// type: {what was given}, expected {what the body reads}".
// Types read: std::string, bool, std::int32_t, std::uint32_t, std::int64_t, std::uint64_t,
// double, JsonValue (anything), std::vector<std::string>, Bytes (an array of numbers
// 0..255; a raw byte body is the call's whole argument, see `raw_bytes`).
class Args {
public:
    // The call's arguments: a JSON object (null or absent reads as an empty object).
    static Result<Args> of(const Invoke& call);

    template <class T>
    Result<T> get(std::string_view name) const;
    // Absent or null gives nullopt.
    template <class T>
    Result<std::optional<T>> get_optional(std::string_view name) const;
    // Must be given, but may be null (which gives nullopt).
    template <class T>
    Result<std::optional<T>> get_nullable(std::string_view name) const;

    // The raw JSON member, or null when absent.
    const JsonValue* find(std::string_view name) const;
    // Argument `name` as a nested value read through `NestedArg`, its errors behind this
    // argument's prefix. Absent or null gives nullopt.
    std::optional<NestedArg> nested(std::string_view name) const;
    // The error text for argument `name` with `detail` after the colon.
    Error error(std::string_view name, std::string_view detail) const;

private:
    Args(const JsonDocument* object, std::string command)
        : m_object(object), m_command(std::move(command)) {}
    template <class T>
    Result<T> convert(std::string_view name, const JsonValue& value) const;

    // nullptr: no arguments (read as an empty object).
    const JsonDocument* m_object;
    std::string m_command;
};

// A channel argument (`onEvent`, `handler`): the callback id the page got from
// `transformCallback`, sent as a number; the channel is the calling web view's.
Result<PageChannel> channel_arg(const GroupHandle& app, const Invoke& call, const Args& args,
                                std::string_view name);

// A byte body sent raw (application/octet-stream), or null when the call's body is JSON.
const Bytes* raw_bytes(const Invoke& call);

// Reads `value` as T; the error is the reader's text after the argument prefix.
template <class T>
Result<T> read_json_as(const JsonValue& value);
template <>
Result<std::string> read_json_as<std::string>(const JsonValue& value);
template <>
Result<bool> read_json_as<bool>(const JsonValue& value);
template <>
Result<std::int32_t> read_json_as<std::int32_t>(const JsonValue& value);
template <>
Result<std::uint32_t> read_json_as<std::uint32_t>(const JsonValue& value);
template <>
Result<std::int64_t> read_json_as<std::int64_t>(const JsonValue& value);
template <>
Result<std::uint64_t> read_json_as<std::uint64_t>(const JsonValue& value);
template <>
Result<double> read_json_as<double>(const JsonValue& value);
template <>
Result<JsonValue> read_json_as<JsonValue>(const JsonValue& value);
template <>
Result<std::vector<std::string>> read_json_as<std::vector<std::string>>(const JsonValue& value);
template <>
Result<Bytes> read_json_as<Bytes>(const JsonValue& value);

// A nested value inside a call's arguments (a position {x, y}, an item's options, a map of
// headers), read with the conversions of `Args`: a field that is not there gives "missing
// field `{field}`", a mistyped one the conversion's text. Made by `Args::nested`, every error
// carries the argument's prefix; made on its own, errors are bare, for readers whose caller
// adds the prefix. Texts special to one argument go through `error` and `invalid_type`.
class NestedArg {
public:
    // How a field's conversion error reads: bare, or after "field `{field}`: ".
    enum class FieldErrors { Bare, Named };

    // `value` must outlive the view (and, for a view made by `Args::nested`, the `Args` and
    // the argument's name).
    explicit NestedArg(const JsonValue& value, FieldErrors fields = FieldErrors::Bare)
        : m_value(&value), m_fields(fields) {}

    const JsonValue& value() const { return *m_value; }
    // The member `field` (null included), or nullptr when absent or the value is no object.
    const JsonValue* find(std::string_view field) const;
    template <class T>
    Result<T> get(std::string_view field) const;
    // Absent or null gives nullopt.
    template <class T>
    Result<std::optional<T>> get_optional(std::string_view field) const;
    // `part` (the value or an element of it) as T.
    template <class T>
    Result<T> read(const JsonValue& part) const;

    // `detail` behind the argument's prefix, if the view has one.
    Error error(std::string_view detail) const;
    // "invalid type: {part}, expected {expected}" behind the prefix.
    Error invalid_type(const JsonValue& part, std::string_view expected) const;

private:
    friend class Args;
    NestedArg(const JsonValue& value, const Args& args, std::string_view name)
        : m_value(&value), m_args(&args), m_name(name) {}
    Error field_error(std::string_view field, std::string_view detail) const;

    const JsonValue* m_value;
    FieldErrors m_fields = FieldErrors::Bare;
    // Set when made by `Args::nested`: the prefix of argument `m_name`.
    const Args* m_args = nullptr;
    std::string_view m_name;
};

template <class T>
Result<T> NestedArg::get(std::string_view field) const {
    const JsonValue* member = find(field);
    if (member == nullptr) return error("missing field `" + std::string(field) + "`");
    auto read = read_json_as<T>(*member);
    if (!read.ok()) return field_error(field, read.error().message);
    return read;
}

template <class T>
Result<std::optional<T>> NestedArg::get_optional(std::string_view field) const {
    const JsonValue* member = find(field);
    if (member == nullptr || member->is_null()) return std::optional<T>();
    TC_ASSIGN_OR_RETURN(T read, get<T>(field));
    return std::optional<T>(std::move(read));
}

template <class T>
Result<T> NestedArg::read(const JsonValue& part) const {
    auto read = read_json_as<T>(part);
    if (!read.ok()) return error(read.error().message);
    return read;
}

template <class T>
Result<T> Args::convert(std::string_view name, const JsonValue& value) const {
    auto read = read_json_as<T>(value);
    if (!read.ok()) return error(name, read.error().message);
    return read;
}

template <class T>
Result<T> Args::get(std::string_view name) const {
    const JsonValue* value = find(name);
    if (value == nullptr) return error(name, "missing field `" + std::string(name) + "`");
    return convert<T>(name, *value);
}

template <class T>
Result<std::optional<T>> Args::get_nullable(std::string_view name) const {
    if (find(name) == nullptr) return error(name, "missing field `" + std::string(name) + "`");
    return get_optional<T>(name);
}

template <class T>
Result<std::optional<T>> Args::get_optional(std::string_view name) const {
    const JsonValue* value = find(name);
    if (value == nullptr || value->is_null()) return std::optional<T>();
    TC_ASSIGN_OR_RETURN(T read, convert<T>(name, *value));
    return std::optional<T>(std::move(read));
}

}  // namespace tc
