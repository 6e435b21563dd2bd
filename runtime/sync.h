// Locks for tables that several threads share. A guard released while a stop unwinds marks
// its lock poisoned; later users are told, and the shell stops on that report.
// Callers: every shared table of the shell. Internal only; no outside input reaches here.
#pragma once

#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "runtime/source_location.h"
#include "runtime/stop.h"
#include "support/result.h"

namespace tc {

Error poisoned_lock_error();

template <class T>
class Mutex {
public:
    class Guard {
    public:
        Guard(Guard&& other) noexcept
            : m_owner(std::exchange(other.m_owner, nullptr)),
              m_unwinding_at_entry(other.m_unwinding_at_entry) {}
        Guard& operator=(Guard&&) = delete;
        Guard(const Guard&) = delete;
        ~Guard() {
            if (!m_owner) return;
            // More exceptions in flight than when the guard was taken: this release is part
            // of an unwinding, so the protected value may be half-changed.
            if (std::uncaught_exceptions() > m_unwinding_at_entry) m_owner->m_poisoned = true;
            m_owner->m_mutex.unlock();
        }

        T& operator*() const { return m_owner->m_value; }
        T* operator->() const { return &m_owner->m_value; }

    private:
        friend class Mutex;
        explicit Guard(Mutex* owner)
            : m_owner(owner), m_unwinding_at_entry(std::uncaught_exceptions()) {}
        Mutex* m_owner;
        int m_unwinding_at_entry;
    };

    Mutex() = default;
    explicit Mutex(T value) : m_value(std::move(value)) {}
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // The lock, or the poisoning error (the lock is then not held).
    Result<Guard> lock() {
        m_mutex.lock();
        if (m_poisoned) {
            m_mutex.unlock();
            return poisoned_lock_error();
        }
        return Guard(this);
    }

    // For tables whose users stop with a message that names the table.
    Guard lock_or_stop(std::string message,
                       std::source_location where = std::source_location::current()) {
        auto guard = lock();
        if (!guard.ok()) stop(std::move(message), where);
        return std::move(guard).value();
    }

    bool is_poisoned() const {
        std::lock_guard hold(m_mutex);
        return m_poisoned;
    }

private:
    mutable std::mutex m_mutex;
    bool m_poisoned = false;
    T m_value{};
};

}  // namespace tc
