// The cloneable handle through which the shell's assembly and the bridge reach the running
// shell: the runtime (loop queue, windows) and the shell's manager. Command bodies, group
// set-ups and run-event hooks get the narrower `GroupHandle` (group_handle.h) made from it;
// the application's own hooks (set-up hook, run callback, menu-event listeners) belong to
// the assembly and get this one. Held only for the length of a call or a set-up, never
// stored by a group, so nothing keeps the shell alive from inside its own tables.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>

#include "runtime/sync.h"
#include "shell/loop/window_layer.h"
#include "shell/state/listener_registry.h"
#include "shell/state/state_store.h"
#include "support/json_value.h"

namespace tc {

class ShellManager;

inline constexpr const char* kCloseRequestedEvent = "shell://close-requested";

// The id of the thread that runs the loop, written at build and again at the run step.
// Carried: nothing reads it (the loop checks its thread itself).
struct MainThreadRecord {
    Mutex<std::uint64_t> loopThreadId;
    explicit MainThreadRecord(std::uint64_t id) : loopThreadId(id) {}
};

class ShellAppHandle {
public:
    ShellAppHandle(RuntimeContext runtime, std::shared_ptr<ShellManager> manager,
                   std::shared_ptr<MainThreadRecord> main_thread);

    const RuntimeContext& runtime() const { return m_runtime; }
    ShellManager& manager() const { return *m_manager; }
    const std::shared_ptr<ShellManager>& shared_manager() const { return m_manager; }
    const std::shared_ptr<MainThreadRecord>& main_thread() const { return m_main_thread; }

    template <class T>
    bool manage_state(T value) const {
        return store().manage(std::move(value));
    }
    template <class T>
    std::shared_ptr<T> state(std::source_location where = std::source_location::current()) const {
        return store().get<T>(where);
    }
    template <class T>
    std::shared_ptr<T> try_state() const {
        return store().try_get<T>();
    }

    // Any thread. On the main thread it runs at once, elsewhere through the loop's queue.
    void run_on_main_thread(LoopTask task) const { m_runtime.run_on_main_thread(std::move(task)); }
    void eval_script(const std::string& webview_label, std::string script) const;
    // Sends `event` to the page listeners that hear it at window `window_label`. Main thread.
    void emit_to_window(const std::string& window_label, const std::string& event,
                        const JsonValue& payload) const {
        emit_event(EventTarget{EventTarget::Kind::Window, window_label}, event,
                   [&payload]() -> const JsonValue& { return payload; });
    }
    // Sends `event` to the page listeners that hear it at `target` (every listener of the
    // event for Any), with a payload read only when some page listens: a large one that
    // nobody listens for is never built. Main thread.
    void emit_event(const EventTarget& target, const std::string& event,
                    const std::function<const JsonValue&()>& payload) const;
    // Asks the loop to end with `code`; always queued. The first code set stays.
    bool exit(std::int32_t code) const { return m_runtime.request_exit(code); }

private:
    StateStore& store() const;

    RuntimeContext m_runtime;
    std::shared_ptr<ShellManager> m_manager;
    std::shared_ptr<MainThreadRecord> m_main_thread;
};

// The clean-up before the process ends: clears the resource tables and hides every window.
// Main thread. Run by the exit event, and by the update service before it hands over to
// the new program.
void pre_exit_cleanup(const ShellAppHandle& app);

}  // namespace tc
