// The update service's state, stored once in the shell's typed state store by the
// service's set-up; the update commands read it when a page calls them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "updater/config.h"

namespace tc {

struct UpdaterState {
    // The parsed settings after the builder's own options were merged in.
    Config config;
    // Extra headers sent with every update request.
    std::map<std::string, std::string> headers;
    // An optional text and an optional shared callable the service keeps for its
    // commands; both absent in this program.
    std::optional<std::string> target;
    std::shared_ptr<std::function<void()>> on_before_exit;
};

}  // namespace tc
