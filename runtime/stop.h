// Stops: the program's one fatal-failure mechanism. Any code may raise one; the report
// goes to standard error at once, then the stop unwinds to its thread's catch frame
// (runtime_start on the main thread, spawn_thread's start routine elsewhere).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/source_location.h"
#include "support/result.h"

namespace tc {

struct SourcePosition {
    std::string file;
    std::uint32_t line = 0;
    std::uint32_t column = 0;

    static SourcePosition from(const std::source_location& where);
    bool operator==(const SourcePosition&) const = default;
};

// The unwinding payload. Deliberately not a std::exception, so that handlers written for
// library exceptions never swallow a stop.
class Stop {
public:
    Stop(std::string message, SourcePosition where)
        : m_message(std::move(message)), m_where(std::move(where)) {}

    const std::string& message() const { return m_message; }
    const SourcePosition& where() const { return m_where; }

private:
    std::string m_message;
    SourcePosition m_where;
};

// The two generic messages: a result that had to hold a value held an error (followed by
// ": " and the error's debug form), and a value that had to be present was absent.
inline constexpr std::string_view kErrorValueMessage = "a required result held an error";
inline constexpr std::string_view kAbsentValueMessage = "a required value was absent";

std::string error_value_message(const Error& error);

[[noreturn]] void stop(std::string message,
                       std::source_location where = std::source_location::current());
[[noreturn]] void stop_at(std::string message, SourcePosition where);

// For frames reached through an interface that cannot unwind (C library callbacks): the
// report is written, then "thread caused non-unwinding panic. aborting." and abort().
[[noreturn]] void stop_without_unwinding(std::string message, SourcePosition where);

inline constexpr std::string_view kCannotUnwindMessage = "panic in a function that cannot unwind";

// Runs `body` at a boundary that no exception may cross (GLib, GTK, WebKit and libsoup
// callbacks). Anything that reaches this frame ends the process on the may-not-unwind road.
template <class F>
auto call_without_unwinding(F&& body,
                            std::source_location where = std::source_location::current()) noexcept
    -> decltype(std::forward<F>(body)()) {
    try {
        return std::forward<F>(body)();
    } catch (...) {
        stop_without_unwinding(std::string(kCannotUnwindMessage), SourcePosition::from(where));
    }
}

template <class T>
T unwrap(Result<T> result, std::source_location where = std::source_location::current()) {
    if (!result.ok()) stop(error_value_message(result.error()), where);
    return std::move(result).value();
}

template <class T>
T expect_present(std::optional<T> value,
                 std::source_location where = std::source_location::current()) {
    if (!value) stop(std::string(kAbsentValueMessage), where);
    return std::move(*value);
}

}  // namespace tc
