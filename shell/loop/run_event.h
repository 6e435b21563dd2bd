// Run events: what the shell reports to the services' hooks and the run callback while the
// event loop runs. Made on the main thread by the shell from the window layer's events.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace tc {

// Once, on the loop's first pass, after the configured windows exist and the set-up hook ran.
struct ReadyEvent {};

// A receiver answers `prevent()` to keep the process running. Looked at once, right after the
// event has been handed out.
class ExitRequestReply {
public:
    void prevent() { m_prevented = true; }
    bool prevented() const { return m_prevented; }

private:
    bool m_prevented = false;
};

struct ExitRequestedEvent {
    // Absent when the last window was destroyed.
    std::optional<std::int32_t> code;
    std::shared_ptr<ExitRequestReply> reply;
};

// Once, when the loop has ended, before the process ends.
struct ExitEvent {};

enum class WindowEventKind { CloseRequested, Destroyed };

struct WindowEvent {
    std::string label;
    WindowEventKind kind;
};

struct MenuEvent {
    std::string id;
};

using RunEvent = std::variant<ReadyEvent, ExitRequestedEvent, ExitEvent, WindowEvent, MenuEvent>;

}  // namespace tc
