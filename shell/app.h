// The built application shell (`ShellApp`), its cloneable handle (`ShellAppHandle`), the
// build stages the shell owns and the run step with every road out of the process. Called
// by the start routine (`run`) and, through the handle, by every command group.
// Internal: no outside input arrives here except through the handle's users.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "runtime/sync.h"
#include "shell/run_event.h"
#include "shell/shell_manager.h"
#include "shell/window_layer.h"
#include "support/json_value.h"
#include "support/result.h"

namespace tc {

class ShellApp;

// The run step: never returns. The process ends with the loop's exit code, or with 101 when
// a stop leaves the loop.
[[noreturn]] void run_shell_app(ShellApp app, RunCallback callback = {});

// The error kinds of the shell's own operations: display "runtime error: {}" and
// "error encountered during setup hook: {}"; debug `Runtime("...")`, `Setup("...")`.
Error shell_runtime_error(const std::string& text);
Error shell_setup_error(const std::string& text);

inline constexpr const char* kCloseRequestedEvent = "shell://close-requested";

// The id of the thread that runs the loop, written at build and again at the run step.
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
        return m_manager->stateStore->manage(std::move(value));
    }
    template <class T>
    std::shared_ptr<T> state(std::source_location where = std::source_location::current()) const {
        return m_manager->stateStore->get<T>(where);
    }
    template <class T>
    std::shared_ptr<T> try_state() const {
        return m_manager->stateStore->try_get<T>();
    }

    // Any thread. On the main thread it runs at once, elsewhere through the loop's queue.
    void run_on_main_thread(LoopTask task) const { m_runtime.run_on_main_thread(std::move(task)); }
    void eval_script(const std::string& webview_label, std::string script) const;
    // Sends `event` to the listeners of the pages of window `window_label`. Main thread.
    void emit_to_window(const std::string& window_label, const std::string& event,
                        const JsonValue& payload) const;
    // Asks the loop to end with `code`; always queued. The first code set stays.
    bool exit(std::int32_t code) const { return m_runtime.request_exit(code); }

private:
    RuntimeContext m_runtime;
    std::shared_ptr<ShellManager> m_manager;
    std::shared_ptr<MainThreadRecord> m_main_thread;
};


class ShellApp {
public:
    ShellApp(ShellAppHandle handle, CreatedEventLoop runtime, std::optional<SetupHook> setup_hook);

    const ShellAppHandle& handle() const { return m_handle; }
    ShellManager& manager() const { return m_handle.manager(); }
    bool setup_done() const { return m_setup_done; }
    bool has_setup_hook() const { return m_setup_hook.has_value(); }

private:
    friend Status setup_shell_app(ShellApp& app);
    friend void run_shell_app(ShellApp app, RunCallback callback);

    ShellAppHandle m_handle;
    std::optional<CreatedEventLoop> m_runtime;
    std::optional<SetupHook> m_setup_hook;
    bool m_setup_done = false;
};


// The window system start: the message hook, the platform's fixed-runtime step, the loop
// and its RuntimeContext, the menu-event forwarder, the device-event filter. Then the
// ShellApp is completed (handle with the main-thread record). Main thread only.
Result<ShellApp> start_window_system(std::shared_ptr<ShellManager> manager, ShellRuntimeParts parts);

// Makes one configured window with its web view (main thread). Fails with the Runtime kind.
Status create_window_from_config(const ShellAppHandle& app, const WindowConfig& config);

// Drops a window that is gone from the tables, with its web views and their page listeners.
void forget_window(ShellManager& manager, const std::string& label);

// The window set-up of the loop's first pass: configured windows in list order, the assets'
// set-up, then the set-up hook, taken out of its slot.
Status setup_shell_app(ShellApp& app);

// Clears the resource tables and hides every window (main thread).
void pre_exit_cleanup(const ShellAppHandle& app);

}  // namespace tc
