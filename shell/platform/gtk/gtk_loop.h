// The GTK implementation of the event loop and the window layer (internal to this folder).
// One object per process, made and used on the main thread; other threads reach it only
// through its LoopQueue.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/loop/window_layer.h"
#include "shell/platform/gtk/glib_ptr.h"

namespace tc::gtk {

// One web view's wiring, kept alive as the web view's object data.
struct WebviewBinding {
    std::string window_label;
    std::string webview_label;
    std::shared_ptr<IpcHandler> ipc_handler;
    std::function<bool(const std::string&)> on_navigation;
    std::function<void(const PageLoadEvent&)> on_page_load;
    std::function<std::optional<std::vector<std::uint8_t>>(const std::string&)> app_file;
    bool browser_accelerator_keys = true;
    bool zoom_hotkeys = false;
};

// The binding of a web view this loop made; null for any other.
WebviewBinding* binding_of(WebKitWebView* view);

class GtkMenus;
class GtkEventLoop;

// What a window's signal handlers get. Held by the window's record, whose connections go
// before it does, so no handler sees it after the window or the loop went.
struct WindowSignalData {
    GtkEventLoop* loop;
    std::string label;
};

using UserScriptPtr = HandlePtr<WebKitUserScript, webkit_user_script_unref>;

// The block list of every script the shell adds to pages: none of them runs in the shell's own
// error page (on kErrorPageScheme, shell/loop/page_site.h).
inline constexpr const char* const kNotOnErrorPage[] = {"tallowcrest-error://*/*", nullptr};

// Adds `source`, run at document start in `frames`, to the pages of `content`: in the script
// world named `world`, or in the page's own when it is null. Never in the error page.

inline void add_user_script(WebKitUserContentManager* content, const char* source,
                            WebKitUserContentInjectedFrames frames, const char* world) {
    UserScriptPtr script(
        world ? webkit_user_script_new_for_world(source, frames,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                                 nullptr, kNotOnErrorPage)
              : webkit_user_script_new(source, frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                       nullptr, kNotOnErrorPage));
    webkit_user_content_manager_add_script(content, script.get());
}

class GtkEventLoop final : public EventLoop,
                           public WindowLayer,
                           public std::enable_shared_from_this<GtkEventLoop> {
public:
    GtkEventLoop(MessageHook hook, bool webview_runtime_found);
    ~GtkEventLoop() override;

    // EventLoop
    EventLoopProxy proxy() override { return EventLoopProxy(m_queue); }
    std::shared_ptr<WindowLayer> window_layer() override { return shared_from_this(); }
    void set_device_event_filter(DeviceEventFilter filter) override { m_device_filter = filter; }
    std::int32_t run(LoopHandler handler) override;

    // WindowLayer
    Status create_window(const WindowAttributes& window, const WebviewAttributes& webview) override;
    void close_window(const std::string& label) override;
    void destroy_window(const std::string& label) override;
    void hide_window(const std::string& label) override;
    void toggle_maximize(const std::string& label) override;
    void evaluate_script(const std::string& webview_label, const std::string& script) override;
    void evaluate_script_then(const std::string& webview_label, const std::string& script,
                              std::function<void()> done) override;
    // Window queries (window_queries.cpp).
    Result<std::string> window_title(const std::string& label) override;
    Result<double> window_scale_factor(const std::string& label) override;
    Result<PhysicalPosition> window_position(const std::string& label, WindowArea area) override;
    Result<PhysicalSize> window_size(const std::string& label, WindowArea area) override;
    Result<bool> window_flag(const std::string& label, WindowFlag flag) override;
    Result<std::optional<std::string>> window_theme(const std::string& label) override;
    Result<std::optional<MonitorInfo>> window_monitor(const std::string& label) override;
    std::optional<MonitorInfo> primary_monitor() override;
    std::vector<MonitorInfo> available_monitors() override;
    Result<PhysicalPosition> cursor_position() override;
    Result<PhysicalPosition> webview_position(const std::string& window_label) override;
    Result<PhysicalSize> webview_size(const std::string& window_label) override;
    NativeMenus* menus() override;

    // Hands one event to the handler under the loop's catch of stops.
    void deliver(const LoopEvent& event);
    // Runs a callback of the loop (a queued task, a window signal) under the same catch.
    void guarded(const std::function<void()>& body);
    void drain_queue();
    void end_session() { m_session_end = true; }
    bool offer_key(const AcceleratorKey& key) { return m_message_hook && m_message_hook(key); }
    void window_destroyed(const std::string& label);
    // The toplevel of window `window_label` and its web view (found through the window's
    // record); null when there is none.
    GtkWidget* window_widget(const std::string& window_label);
    WebKitWebView* window_webview(const std::string& window_label);
    // A web view by its own label; null when there is none.
    WebKitWebView* webview_widget(const std::string& webview_label) const;

private:
    // A window as the queries see it: its toplevel and its web view.
    struct WindowEntry {
        GtkWidget* window = nullptr;
        WebKitWebView* webview = nullptr;
    };
    // One window: the toplevel (owned by GTK's toplevel list until destroyed), the label of
    // its web view, and its signal connections, which are cut before their data goes.
    struct WindowRecord {
        GtkWidget* window = nullptr;
        std::string webview_label;
        std::unique_ptr<WindowSignalData> signal_data;
        std::vector<SignalConnection> signals;
    };

    WebKitWebContext* web_context_for(const std::string& data_directory_name);
    WindowRecord connect_window_signals(GtkWidget* window, const std::string& label);
    // The window of `label`, or kWindowNotFound.
    Result<WindowEntry> window_entry(const std::string& label) const;

    MessageHook m_message_hook;
    bool m_webview_runtime_found;
    DeviceEventFilter m_device_filter = DeviceEventFilter::DeviceEventsWhenFocused;
    std::shared_ptr<LoopQueue> m_queue;
    GSourcePtr m_queue_source;
    guint m_signal_sources[2] = {0, 0};
    LoopHandler m_handler;
    ControlFlow m_control;
    std::exception_ptr m_caught;
    bool m_session_end = false;
    bool m_quit = false;
    std::map<std::string, WindowRecord> m_windows;
    // Web views by their own label; each is owned by its window's widget tree.
    std::map<std::string, WebKitWebView*> m_webviews;
    std::map<std::string, GObjectPtr<WebKitWebContext>> m_contexts;
    // Shared so that menu items, which pages may keep past the loop, hold it weakly.
    std::shared_ptr<GtkMenus> m_menus;
};

// Acts on `view` when `key` is one of the browser keys (browser_keys.cpp) that its settings
// turn on; true when it did. Called only for keys the page let pass.
bool handle_browser_key(WebKitWebView* view, const AcceleratorKey& key,
                        bool browser_accelerator_keys, bool zoom_hotkeys);

// Alt+Left and Alt+Right for the pages of a web view whose browser keys are on: WebKitGTK
// never hands arrow keys back to the window, so the page side handles these two.
void add_history_keys_script(WebKitUserContentManager* content);

// The one probe: WebKitGTK's helper processes are present and executable.
bool probe_webview_runtime();
// The modal "Error" dialog naming WebKitGTK and its package; returns when it is closed.
void show_runtime_missing_dialog(const std::string& text);
// The dialog's text: three paragraphs, the second with a link.
std::string runtime_missing_text();

}  // namespace tc::gtk
