// The typed state store: one shared value per type, behind a lock. `manage_state` stores,
// services read. Called by the start-up and by every service that keeps state; holds only
// values the program itself made.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>

#include "runtime/stop.h"
#include "runtime/sync.h"

namespace tc {

class StateStore {
public:
    // Stores `value` unless a value of its type is there; answers whether it stored.
    template <class T>
    bool manage(T value) {
        auto values = unwrap(m_values.lock());
        auto [it, inserted] = values->try_emplace(std::type_index(typeid(T)));
        if (!inserted) return false;
        it->second = std::make_shared<T>(std::move(value));
        return true;
    }

    // The stored value of type T, or null.
    template <class T>
    std::shared_ptr<T> try_get() {
        auto values = unwrap(m_values.lock());
        auto it = values->find(std::type_index(typeid(T)));
        if (it == values->end()) return nullptr;
        return std::static_pointer_cast<T>(it->second);
    }

    // The stored value of type T; stops when nothing of that type was stored.
    template <class T>
    std::shared_ptr<T> get(std::source_location where = std::source_location::current()) {
        auto value = try_get<T>();
        if (!value)
            stop(std::string("state() called before manage() for ") + typeid(T).name(), where);
        return value;
    }

    bool empty() { return unwrap(m_values.lock())->empty(); }

private:
    Mutex<std::map<std::type_index, std::shared_ptr<void>>> m_values;
};

}  // namespace tc
