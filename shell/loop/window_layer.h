// The window-layer interface: the event loop contract, the queue that reaches the main
// thread from any thread, and the window and web view operations the shell needs. Declared
// here without toolkit types; shell/platform/gtk implements it once (create_event_loop).
// Callers: the shell's build and run step; command bodies reach the window queries, one
// operation and the menus through their `GroupHandle`.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/loop/ipc.h"
#include "shell/loop/native_menu.h"
#include "shell/loop/run_event.h"
#include "support/result.h"

namespace tc {

enum class DeviceEventFilter {
    DeviceEventsOff = 0,
    DeviceEventsWhenFocused = 1,
    DeviceEventsAlways = 2
};

struct EventLoopAttributes {
    bool allowOtherThreads = false;
    bool dpiAware = true;  // carried: GDK follows each monitor's scale by itself
    // The application identifier: the desktop matches windows to their launcher by it.
    std::string applicationId;
};

// A key press offered to the menus' accelerators before its window handles it: the X keysym
// of the key without Shift (letters lower case) and the kModifier* bits held.
struct AcceleratorKey {
    std::string window_label;
    std::uint32_t keyval = 0;
    std::uint32_t modifiers = 0;
};
// True: consumed, the window does not see the key.
using MessageHook = std::function<bool(const AcceleratorKey&)>;

// What the loop hands its handler, on the main thread.
struct LoopStarted {};
struct ExitRequest {
    std::optional<std::int32_t> code;
};
struct LoopExiting {};
using LoopEvent = std::variant<LoopStarted, WindowEvent, MenuEvent, ExitRequest, LoopExiting>;

// Once an exit code is set it stays until the loop ends.
class ControlFlow {
public:
    void exit(std::int32_t code) {
        if (!m_exit_code) m_exit_code = code;
    }
    std::optional<std::int32_t> exit_code() const { return m_exit_code; }

private:
    std::optional<std::int32_t> m_exit_code;
};

using LoopHandler = std::function<void(const LoopEvent&, ControlFlow&)>;
using LoopTask = std::function<void()>;
// Ends the loop with code 0, whatever else was asked (a predefined Quit menu item).
struct QuitLoop {};
using LoopMessage = std::variant<LoopTask, LoopEvent, QuitLoop>;

// The loop's unbounded queue: any number of senders, drained on the main thread. Each send
// calls the waker once; after `close` sends are refused.
class LoopQueue {
public:
    explicit LoopQueue(std::function<void()> waker) : m_waker(std::move(waker)) {}

    bool send(LoopMessage message);
    std::optional<LoopMessage> pop();
    bool has_messages() const;
    std::size_t size() const;
    void close();

private:
    mutable std::mutex m_mutex;
    std::deque<LoopMessage> m_messages;
    bool m_closed = false;
    std::function<void()> m_waker;
};

// A sending end of the loop's queue; cheap to copy, usable from any thread.
class EventLoopProxy {
public:
    EventLoopProxy() = default;
    explicit EventLoopProxy(std::shared_ptr<LoopQueue> queue) : m_queue(std::move(queue)) {}
    // False when the loop is gone; the message is then dropped.
    bool send(LoopMessage message) const { return m_queue && m_queue->send(std::move(message)); }

private:
    std::shared_ptr<LoopQueue> m_queue;
};

struct WindowAttributes {
    std::string label;
    std::string title;
    double width = 800;
    double height = 600;
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    bool resizable = true;
    bool visible = true;
    bool center = false;
    bool maximized = false;
    bool decorations = true;
    // RGBA pixels, row by row.
    struct Icon {
        std::vector<std::uint8_t> rgba;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };
    std::optional<Icon> icon;
};

struct PageLoadEvent {
    enum class Stage { Started, Finished };
    Stage stage;
    std::string url;
};

struct WebviewAttributes {
    std::string label;
    std::string url;
    // Folder name under the user's data directory that keeps the web view's data.
    std::string data_directory_name;
    std::vector<UserScript> scripts;
    std::shared_ptr<IpcHandler> ipc_handler;
    std::function<bool(const std::string& url)> on_navigation;
    std::function<void(const PageLoadEvent&)> on_page_load;
    // The compiled-in page file at `path` for the built-in application host; none when the
    // program has no such file.
    std::function<std::optional<std::vector<std::uint8_t>>(const std::string& path)> app_file;
    // Keys handled once the page has let them pass (a page that prevents a key's default keeps
    // it): reload (F5, Ctrl+R), reload past the cache (Shift+F5, Ctrl+Shift+R), back and
    // forward (Alt+Left, Alt+Right) and print (Ctrl+P); the zoom keys (Ctrl with plus, minus
    // or 0) separately.
    bool browser_accelerator_keys = true;
    bool zoom_hotkeys = false;
};

// What the window queries answer; positions and sizes in physical pixels.
struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
};
struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
struct MonitorInfo {
    std::optional<std::string> name;
    PhysicalPosition position;
    PhysicalSize size;
    PhysicalPosition work_area_position;
    PhysicalSize work_area_size;
    double scale_factor = 1;
};
// Inner: the client area; outer: the window with the frame around it.
enum class WindowArea { Inner, Outer };
enum class WindowFlag {
    Fullscreen,
    Minimized,
    Maximized,
    Focused,
    Decorated,
    Resizable,
    Maximizable,
    Minimizable,
    Closable,
    Visible,
    Enabled,
    AlwaysOnTop,
};
inline constexpr const char* kWindowNotFound = "window not found";
inline constexpr const char* kWebviewNotFound = "webview not found";

inline constexpr const char* kWebviewRuntimeMissing =
    "Could not find the webview runtime, make sure it is installed";

// What the window and web view groups read of windows; a part of the window layer, so that
// command bodies get these queries and not the layer's other operations. Main thread only.
// An unknown label gives kWindowNotFound; what the display server cannot tell (global
// positions on Wayland) is an error saying so, never a guess.
class WindowQueries {
public:
    virtual ~WindowQueries() = default;
    virtual Result<std::string> window_title(const std::string& label) = 0;
    virtual Result<double> window_scale_factor(const std::string& label) = 0;
    virtual Result<PhysicalPosition> window_position(const std::string& label, WindowArea area) = 0;
    virtual Result<PhysicalSize> window_size(const std::string& label, WindowArea area) = 0;
    virtual Result<bool> window_flag(const std::string& label, WindowFlag flag) = 0;
    // "light" or "dark"; nullopt when the desktop does not say.
    virtual Result<std::optional<std::string>> window_theme(const std::string& label) = 0;
    // The monitor that shows most of the window; nullopt while it is not on screen.
    virtual Result<std::optional<MonitorInfo>> window_monitor(const std::string& label) = 0;
    virtual std::optional<MonitorInfo> primary_monitor() = 0;
    virtual std::vector<MonitorInfo> available_monitors() = 0;
    // The pointer on the screen.
    virtual Result<PhysicalPosition> cursor_position() = 0;
    // The web view of window `window_label`: its place within the window, and its size.
    virtual Result<PhysicalPosition> webview_position(const std::string& window_label) = 0;
    virtual Result<PhysicalSize> webview_size(const std::string& window_label) = 0;
};

// Window and web view operations; main thread only (reach them from elsewhere through the
// queue, see RuntimeContext).
class WindowLayer : public WindowQueries {
public:
    // Without a usable web view runtime: the missing-runtime dialog, then the error
    // kWebviewRuntimeMissing.
    virtual Status create_window(const WindowAttributes& window,
                                 const WebviewAttributes& webview) = 0;
    // Asks the window to close: its close request goes through the loop handler.
    virtual void close_window(const std::string& label) = 0;
    virtual void destroy_window(const std::string& label) = 0;
    virtual void hide_window(const std::string& label) = 0;
    // Maximises the window, or restores it when it is maximised.
    virtual void toggle_maximize(const std::string& label) = 0;
    virtual void evaluate_script(const std::string& webview_label, const std::string& script) = 0;
    // The same; `done` runs on the main thread once the page has run the script (or
    // failed to, or the web view is gone). Layers that cannot tell call it at once.
    virtual void evaluate_script_then(const std::string& webview_label, const std::string& script,
                                      std::function<void()> done) {
        evaluate_script(webview_label, script);
        done();
    }
    // Menu bars, context menus and menu items; null where the layer has no menus.
    virtual NativeMenus* menus() { return nullptr; }
};

class EventLoop {
public:
    virtual ~EventLoop() = default;
    virtual EventLoopProxy proxy() = 0;
    virtual std::shared_ptr<WindowLayer> window_layer() = 0;
    virtual void set_device_event_filter(DeviceEventFilter filter) = 0;
    // Runs until the loop ends: LoopStarted first, LoopExiting last; returns the exit code.
    // A stop caught in a handler call is thrown again from here, after the dispatch in
    // progress, and then no LoopExiting is delivered.
    virtual std::int32_t run(LoopHandler handler) = 0;
};

// The record made beside the loop; copies share the queue and the window layer.
struct RuntimeContext {
    EventLoopProxy proxy;
    std::weak_ptr<WindowLayer> windows;
    // Runtime id of the thread that made the loop.
    std::uint64_t main_thread_runtime_id = 0;
    bool webviewRuntimeFound = false;

    bool on_main_thread() const;
    // On the main thread `task` runs at once; elsewhere it is queued.
    void run_on_main_thread(LoopTask task) const;
    void evaluate_script(const std::string& webview_label, std::string script) const;
    // Main thread only. `done` runs once, also when the window layer is gone.
    void evaluate_script_then(const std::string& webview_label, const std::string& script,
                              std::function<void()> done) const;
    // Always queued, also from the main thread.
    bool request_exit(std::optional<std::int32_t> code) const;
    bool close_window(const std::string& label) const;
    bool destroy_window(const std::string& label) const;
};

inline RuntimeContext clone_runtime_context(const RuntimeContext& context) { return context; }

struct CreatedEventLoop {
    std::shared_ptr<EventLoop> loop;
    RuntimeContext context;
};

// Implemented by the platform layer. On a thread other than the process's first, unless
// `allowOtherThreads` is set, it stops.
Result<CreatedEventLoop> create_event_loop(EventLoopAttributes attributes, MessageHook hook);

// The process-wide menu-event handler slot; returns the handler that was installed.
using MenuEventHandler = std::function<void(const MenuEvent&)>;
std::shared_ptr<MenuEventHandler> set_menu_event_handler(std::shared_ptr<MenuEventHandler> handler);
// Delivers a menu event to the installed handler; dropped when there is none.
void raise_menu_event(const MenuEvent& event);
// A handler that queues menu events to the loop; dropped when the loop is gone.
std::shared_ptr<MenuEventHandler> forward_menu_event(EventLoopProxy proxy);

}  // namespace tc
