/*
 * Gives the GUI tests a time-bounded poll and the child processes of a private desktop: an Xvfb
 * server whose display name is read from its own output, and a window manager started on a named
 * display.
 */
#include "tests/gui/private_display.h"

#include <chrono>
#include <regex>
#include <thread>

namespace tc::testing {

bool wait_until(const std::function<bool()>& condition, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Checks once more after the deadline, so a condition that became true during the last sleep
    // still counts; with a timeout of zero the loop is skipped and this is the only check.
    return condition();
}

std::optional<PrivateDisplay> start_private_display() {
    // -displayfd 1: Xvfb picks a free display and writes its number to its output.
    PrivateDisplay display;
    display.server = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24",
                                 "-nolisten", "tcp"},
        ChildOptions{.merge_output = true});
    // Matches digits alone on a line, so output "5\n" gives the name ":5".
    const std::regex number(R"((^|\n)(\d+)\n)");
    bool up = wait_until(
        [&] {
            std::smatch match;
            const std::string log = display.server->output();
            if (!std::regex_search(log, match, number)) return false;
            display.name = ":" + match[2].str();
            return true;
        },
        10000);
    // The display, holding the Xvfb child, is dropped here.
    if (!up) return std::nullopt;
    return display;
}

std::unique_ptr<ChildProcess> start_window_manager(const std::string& display) {
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/openbox"},
        ChildOptions{.environment = {{"DISPLAY", display}}, .merge_output = true});
}

}  // namespace tc::testing
