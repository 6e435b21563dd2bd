// Ordered text maps: keys compared byte by byte, a key that is a prefix of another first.
// std::map<std::string, V> already orders that way (char_traits<char> compares as
// unsigned char); the insert helper adds the replace-and-return-old rule.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

namespace tc {

template <typename V>
using OrderedTextMap = std::map<std::string, V>;

// Inserts or replaces. On replace the stored key text stays, the new value takes the
// old one's place and the old value is handed back.
template <typename V>
std::optional<V> ordered_map_insert(OrderedTextMap<V>& map, std::string key, V value) {
    auto [it, inserted] = map.try_emplace(std::move(key), std::move(value));
    if (inserted) return std::nullopt;
    // try_emplace did not move from `value` when the key was present.
    return std::exchange(it->second, std::move(value));
}

}  // namespace tc
