// Shared pieces of the GUI tests: polling with a time limit, and an Xvfb server of the
// test's own on a free display (so tests can run side by side). Test code only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tests/common/child_process.h"

namespace tc::testing {

// Polls `condition` until it holds or `timeout_ms` have passed; answers its last value.
bool wait_until(const std::function<bool()>& condition, int timeout_ms);

struct PrivateDisplay {
    std::unique_ptr<ChildProcess> server;
    std::string name;  // ":N"
};

// Starts Xvfb (1920x1080, no TCP) and waits for its display number; nullopt when it did
// not come up within ten seconds.
std::optional<PrivateDisplay> start_private_display();

// A window manager (openbox) on `display`: keyboard focus goes to the window it gives it, as on
// a user's desktop.
std::unique_ptr<ChildProcess> start_window_manager(const std::string& display);

}  // namespace tc::testing
