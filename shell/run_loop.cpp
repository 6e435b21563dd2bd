// The run step and the run-event handler: how the loop's events become run events, the
// close veto, the exit request and every orderly road out of the process.
#include <cstdio>

#include "runtime/process.h"
#include "runtime/stop.h"
#include "runtime/test_hooks.h"
#include "runtime/thread.h"
#include "shell/app.h"

namespace tc {

namespace {

// Test builds only: tests see which run events happened, in order, on standard error.
void trace_run_event(const char* name) {
    if (test_hooks::tracing(test_hooks::Trace::RunEvents))
        std::fprintf(stderr, "run event: %s\n", name);
}

class RunEventHandler {
public:
    RunEventHandler(ShellApp app, RunCallback callback)
        : m_app(std::move(app)), m_callback(std::move(callback)) {}

    void handle(const LoopEvent& event, ControlFlow& control) {
        std::visit([&](const auto& e) { on(e, control); }, event);
    }

private:
    const ShellAppHandle& handle() const { return m_app.handle(); }
    ShellManager& manager() const { return m_app.manager(); }

    void dispatch(const RunEvent& event) {
        // The services run outside the store's lock: one that looks up another service, or
        // registers one, while it handles the event must not find the lock taken.
        const GroupHandle groups(handle());
        for (auto& plugin : manager().plugins()) plugin->on_event(groups, event);
        if (m_callback) m_callback(handle(), event);
    }

    void on(const LoopStarted&, ControlFlow&) {
        auto setup = setup_shell_app(m_app);
        if (!setup.ok()) stop("Failed to setup app: " + setup.error().message);
        trace_run_event("ready");
        dispatch(ReadyEvent{});
    }

    void on(const WindowEvent& event, ControlFlow& control) {
        if (auto window = find_window(manager(), WindowLabel{event.label})) {
            for (auto& listener : manager().window_event_listeners()) listener(*window, event);
        }
        if (event.kind == WindowEventKind::CloseRequested) {
            dispatch(event);
            handle().emit_to_window(event.label, kCloseRequestedEvent, JsonValue(nullptr));
            // A page that listens for the event keeps its window open.
            if (!manager().listeners().window_has_page_listener(kCloseRequestedEvent,
                                                                event.label)) {
                handle().runtime().destroy_window(event.label);
            }
            return;
        }
        manager().forget_window(event.label);
        dispatch(event);
        if (!manager().has_windows()) on(ExitRequest{}, control);
    }

    void on(const MenuEvent& event, ControlFlow&) {
        dispatch(event);
        for (auto& listener : manager().menu_event_listeners()) listener(handle(), event);
        if (auto item_handler = manager().menu_item_handler(event.id)) item_handler(event);
    }

    void on(const ExitRequest& request, ControlFlow& control) {
        auto reply = std::make_shared<ExitRequestReply>();
        trace_run_event("exit requested");
        dispatch(ExitRequestedEvent{request.code, reply});
        if (!reply->prevented()) control.exit(request.code.value_or(0));
    }

    void on(const LoopExiting&, ControlFlow&) {
        trace_run_event("exit");
        dispatch(ExitEvent{});
        pre_exit_cleanup(handle());
    }

    ShellApp m_app;
    RunCallback m_callback;
};

}  // namespace

void run_shell_app(ShellApp app, RunCallback callback) {
    const std::uint64_t id = current_thread_runtime_id();
    *unwrap(app.handle().main_thread()->loopThreadId.lock()) = id;
    CreatedEventLoop runtime = expect_present(std::exchange(app.m_runtime, std::nullopt));

    auto handler = std::make_shared<RunEventHandler>(std::move(app), std::move(callback));
    const std::int32_t code =
        runtime.loop->run([handler](const LoopEvent& event, ControlFlow& control) {
            handler->handle(event, control);
        });
    // The loop is reset before the process ends: the handler, and with it the ShellApp, goes.
    handler.reset();
    runtime = {};
    exit_process(code);
}

}  // namespace tc
