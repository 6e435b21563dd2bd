// The GLib main loop behind the EventLoop contract: one queue drained by a GSource that the
// senders wake with g_main_context_wakeup, session end by SIGTERM/SIGHUP, and the catch of
// stops around every call into the shell.
#include <glib-unix.h>

#include <csignal>

#include "runtime/process.h"
#include "runtime/stop.h"
#include "runtime/thread.h"
#include "shell/platform/gtk/gtk_downloads.h"
#include "shell/platform/gtk/gtk_loop.h"
#include "shell/platform/gtk/gtk_menus.h"
#include "shell/platform/gtk/gtk_page_activity.h"

namespace tc::gtk {

namespace {

struct QueueSource {
    GSource base;
    GtkEventLoop* loop;
    LoopQueue* queue;
};

gboolean queue_prepare(GSource* source, gint* timeout) {
    *timeout = -1;
    return reinterpret_cast<QueueSource*>(source)->queue->has_messages();
}

gboolean queue_check(GSource* source) {
    return reinterpret_cast<QueueSource*>(source)->queue->has_messages();
}

gboolean queue_dispatch(GSource* source, GSourceFunc, gpointer) {
    reinterpret_cast<QueueSource*>(source)->loop->drain_queue();
    return G_SOURCE_CONTINUE;
}

GSourceFuncs queue_source_funcs = {queue_prepare, queue_check, queue_dispatch,
                                   nullptr,       nullptr,     nullptr};

gboolean on_session_end_signal(gpointer data) {
    // A dialog runs a loop of its own until it closes: closed now, the session ends at once.
    close_page_dialogs();
    static_cast<GtkEventLoop*>(data)->end_session();
    return G_SOURCE_CONTINUE;
}

}  // namespace

GtkEventLoop::GtkEventLoop(MessageHook hook, bool webview_runtime_found)
    : m_message_hook(std::move(hook)), m_webview_runtime_found(webview_runtime_found) {
    GMainContext* context = g_main_context_default();
    m_queue = std::make_shared<LoopQueue>([context] { g_main_context_wakeup(context); });
    m_queue_source.reset(g_source_new(&queue_source_funcs, sizeof(QueueSource)));
    auto* source = reinterpret_cast<QueueSource*>(m_queue_source.get());
    source->loop = this;
    source->queue = m_queue.get();
    g_source_attach(m_queue_source.get(), context);
    m_signal_sources[0] = g_unix_signal_add(SIGTERM, on_session_end_signal, this);
    m_signal_sources[1] = g_unix_signal_add(SIGHUP, on_session_end_signal, this);
    m_menus = std::make_shared<GtkMenus>(*this);
}

GtkEventLoop::~GtkEventLoop() {
    m_queue->close();
    discard_running_downloads();
    m_menus.reset();
    for (guint id : m_signal_sources) {
        if (id) g_source_remove(id);
    }
}

void GtkEventLoop::guarded(const std::function<void()>& body) {
    // After a caught stop nothing more reaches the shell; the stop is raised again once the
    // current dispatch is over.
    if (m_caught) return;
    try {
        body();
    } catch (...) {
        m_caught = std::current_exception();
    }
}

void GtkEventLoop::deliver(const LoopEvent& event) {
    if (!m_handler) return;
    guarded([&] { m_handler(event, m_control); });
}

void GtkEventLoop::drain_queue() {
    // Messages queued while draining wait for the next dispatch, so a task that queues
    // another cannot keep the loop here.
    for (std::size_t pending = m_queue->size(); pending > 0; --pending) {
        auto message = m_queue->pop();
        if (!message) break;
        if (m_caught) continue;
        std::visit(
            [&](auto& item) {
                using Item = std::decay_t<decltype(item)>;
                if constexpr (std::is_same_v<Item, LoopTask>) {
                    guarded(item);
                } else if constexpr (std::is_same_v<Item, LoopEvent>) {
                    deliver(item);
                } else {
                    m_quit = true;
                }
            },
            *message);
    }
}

std::int32_t GtkEventLoop::run(LoopHandler handler) {
    m_handler = std::move(handler);
    deliver(LoopStarted{});
    GMainContext* context = g_main_context_default();
    while (!m_caught && !m_session_end && !m_quit && !m_control.exit_code()) {
        // One batch: blocks until a source is ready, with no timeout of our own.
        g_main_context_iteration(context, TRUE);
    }
    if (m_caught) {
        m_handler = nullptr;
        m_queue->close();
        std::rethrow_exception(std::exchange(m_caught, nullptr));
    }
    const std::int32_t code = (m_session_end || m_quit) ? 0 : m_control.exit_code().value_or(0);
    // A stop while the exit event is handled has written its report; the code stays.
    deliver(LoopExiting{});
    m_caught = nullptr;
    m_handler = nullptr;
    m_queue->close();
    return code;
}

NativeMenus* GtkEventLoop::menus() { return m_menus.get(); }

Result<CreatedEventLoop> create_event_loop_gtk(EventLoopAttributes attributes, MessageHook hook) {
    if (!attributes.allowOtherThreads && current_system_thread_id() != main_thread_id()) {
        stop(
            "Initializing the event loop outside of the main thread is a significant "
            "cross-platform compatibility hazard. If you absolutely need to create an EventLoop "
            "on a different thread, you can use the `allowOtherThreads` option of the shell "
            "builder.");
    }
    // The Wayland app id and the X11 window class (WM_CLASS) must be the launcher's name for
    // the desktop to pair window and launcher. The program name is read when GTK starts;
    // the class is set after, since starting GTK derives a capitalised one from the name.
    if (!attributes.applicationId.empty()) g_set_prgname(attributes.applicationId.c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
        return make_error("cannot open the display: GTK could not be initialised");
    }
    if (!attributes.applicationId.empty()) gdk_set_program_class(attributes.applicationId.c_str());
    const bool found = probe_webview_runtime();
    auto loop = std::make_shared<GtkEventLoop>(std::move(hook), found);
    RuntimeContext context;
    context.proxy = loop->proxy();
    context.windows = loop;
    context.main_thread_runtime_id = current_thread_runtime_id();
    context.webviewRuntimeFound = found;
    return CreatedEventLoop{loop, std::move(context)};
}

}  // namespace tc::gtk

namespace tc {

Result<CreatedEventLoop> create_event_loop(EventLoopAttributes attributes, MessageHook hook) {
    return gtk::create_event_loop_gtk(attributes, std::move(hook));
}

}  // namespace tc
