// Recoverable failures as values. Every parser and reader of outside input returns a
// Result; fatal failures are stops (runtime/stop.h) and never travel this way.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tc {

struct Error {
    // Display form: what a user or a page is shown.
    std::string message;
    // Debug form, used where a stop reports the error (kind name, values in
    // parentheses, texts in double quotes). Empty means: the message, quoted.
    std::string debug_form;

    std::string debug() const;
    bool operator==(const Error&) const = default;
};

inline Error make_error(std::string message, std::string debug_form = {}) {
    return Error{std::move(message), std::move(debug_form)};
}

// Quotes a text the way debug forms show texts: in double quotes, with \" \\ \n \r \t
// and other control characters escaped.
std::string debug_quote(std::string_view text);

inline std::string Error::debug() const {
    return debug_form.empty() ? debug_quote(message) : debug_form;
}

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_state); }
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    const Error& error() const { return std::get<1>(m_state); }
    Error&& take_error() { return std::get<1>(std::move(m_state)); }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

private:
    std::variant<T, Error> m_state;
};

// A Result that carries no value on success.
struct Unit {
    bool operator==(const Unit&) const = default;
};
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

}  // namespace tc

#define TC_CONCAT_INNER(a, b) a##b
#define TC_CONCAT(a, b) TC_CONCAT_INNER(a, b)

// Returns the error of `expr` from the enclosing function, which must return a Result.
#define TC_TRY(expr)                                                  \
    do {                                                              \
        auto&& tc_try_result_ = (expr);                               \
        if (!tc_try_result_.ok()) return tc_try_result_.take_error(); \
    } while (0)

// Declares `lhs` from the value of `expr`, or returns its error.
#define TC_ASSIGN_OR_RETURN(lhs, expr) \
    TC_ASSIGN_OR_RETURN_IMPL(TC_CONCAT(tc_aor_, __LINE__), lhs, expr)
#define TC_ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr) \
    auto tmp = (expr);                           \
    if (!tmp.ok()) return tmp.take_error();      \
    lhs = std::move(tmp).value()
