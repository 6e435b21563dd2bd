// JSON values. nlohmann's default `json` keeps object members in a std::map, so members
// are held (and written back) in byte order of their keys.
#pragma once

#include <nlohmann/json.hpp>

namespace tc {

using JsonValue = nlohmann::json;

}  // namespace tc
