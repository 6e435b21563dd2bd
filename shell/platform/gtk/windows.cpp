// Windows and web views: GtkWindow + WebKitWebView per window, their lifecycle, signals and
// bindings, navigation and new-window policy. The bridge's transport is bridge_transport.cpp.
// WebKit callbacks may not unwind: a stop there ends the process on the may-not-unwind road.
#include <filesystem>

#include "runtime/stop.h"
#include "shell/platform/gtk/gtk_bridge_transport.h"
#include "shell/platform/gtk/gtk_downloads.h"
#include "shell/platform/gtk/gtk_error_page.h"
#include "shell/platform/gtk/gtk_loop.h"
#include "shell/platform/gtk/gtk_menus.h"
#include "shell/platform/gtk/gtk_page_activity.h"
#include "shell/platform/gtk/gtk_spelling.h"
#include "shell/platform/gtk/origin_strip.h"
#include "shell/platform/gtk/window_layout.h"

namespace tc::gtk {

namespace {

constexpr const char* kBindingKey = "tc-webview-binding";

}  // namespace

WebviewBinding* binding_of(WebKitWebView* view) {
    return view ? static_cast<WebviewBinding*>(g_object_get_data(G_OBJECT(view), kBindingKey))
                : nullptr;
}

namespace {

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    return call_without_unwinding([&]() -> gboolean {
        // First: downloads note every navigation action and may take a response.
        if (decide_download_policy(view, decision, type)) return TRUE;
        if (decide_error_page_policy(view, decision, type)) return TRUE;
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            // New-window requests of a page open nothing.
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
        WebviewBinding* binding = binding_of(view);
        if (!binding || !binding->on_navigation) return FALSE;
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(navigation);
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (binding->on_navigation(uri ? uri : "")) {
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    });
}

GtkWidget* on_create_web_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    call_without_unwinding([&] {
        WebviewBinding* binding = binding_of(view);
        if (!binding) return;
        if (event == WEBKIT_LOAD_COMMITTED) {
            // From here on the top frame runs the new document, at its address after any
            // redirects; before this the old document still runs whatever the view's
            // address says.
            const char* uri = webkit_web_view_get_uri(view);
            update_origin_strip(view, uri ? uri : "");
            if (binding->ipc_handler)
                binding->ipc_handler->on_document_committed(binding->webview_label, uri ? uri : "");
        }
        if (!binding->on_page_load) return;
        if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
        const char* uri = webkit_web_view_get_uri(view);
        binding->on_page_load(PageLoadEvent{event == WEBKIT_LOAD_STARTED
                                                ? PageLoadEvent::Stage::Started
                                                : PageLoadEvent::Stage::Finished,
                                            uri ? uri : ""});
    });
}

// The window's handlers copy what they use first: the shell may destroy the window while one
// runs, and its record (with the signal data) goes with it.
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    const auto* signal = static_cast<const WindowSignalData*>(data);
    signal->loop->deliver(WindowEvent{signal->label, WindowEventKind::CloseRequested});
    // The shell decides: it destroys the window through the queue unless a page vetoes.
    return TRUE;
}

void on_destroy(GtkWidget*, gpointer data) {
    const auto* signal = static_cast<const WindowSignalData*>(data);
    GtkEventLoop* loop = signal->loop;
    const std::string label = signal->label;
    loop->window_destroyed(label);
}

gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer data) {
    const auto* signal = static_cast<const WindowSignalData*>(data);
    GtkEventLoop* loop = signal->loop;
    const std::string label = signal->label;
    bool consumed = false;
    loop->guarded([&] { consumed = loop->offer_key(accelerator_key(widget, label, event)); });
    return consumed ? TRUE : FALSE;
}

// Runs for the key presses that nothing before it consumed: after the menus' accelerators,
// the focused web view and its page. WebKitWebView takes every key press to the page and
// hands the ones the page left alone (no preventDefault, no editing use) back to its window,
// so the browser keys come last, as in a browser.
gboolean on_key_press_after_page(GtkWidget* window, GdkEventKey* event, gpointer data) {
    const auto* signal = static_cast<const WindowSignalData*>(data);
    GtkEventLoop* loop = signal->loop;
    const std::string label = signal->label;
    bool handled = false;
    loop->guarded([&] {
        WebKitWebView* view = loop->window_webview(label);
        WebviewBinding* binding = binding_of(view);
        if (!binding) return;
        handled = handle_browser_key(view, accelerator_key(window, label, event),
                                     binding->browser_accelerator_keys, binding->zoom_hotkeys);
    });
    return handled ? TRUE : FALSE;
}

// A toplevel with the window's title, size, size bounds, flags and icon; not shown yet.
GtkWidget* new_toplevel(const WindowAttributes& window) {
    GtkWidget* gtk_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(gtk_window), window.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(gtk_window), static_cast<gint>(window.width),
                                static_cast<gint>(window.height));
    GdkGeometry geometry{};
    int hints = 0;
    if (window.min_width || window.min_height) {
        geometry.min_width = static_cast<gint>(window.min_width.value_or(0));
        geometry.min_height = static_cast<gint>(window.min_height.value_or(0));
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (window.max_width || window.max_height) {
        geometry.max_width = static_cast<gint>(window.max_width.value_or(G_MAXSHORT));
        geometry.max_height = static_cast<gint>(window.max_height.value_or(G_MAXSHORT));
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints) {
        gtk_window_set_geometry_hints(GTK_WINDOW(gtk_window), nullptr, &geometry,
                                      static_cast<GdkWindowHints>(hints));
    }
    gtk_window_set_resizable(GTK_WINDOW(gtk_window), window.resizable);
    gtk_window_set_decorated(GTK_WINDOW(gtk_window), window.decorations);
    if (window.center) gtk_window_set_position(GTK_WINDOW(gtk_window), GTK_WIN_POS_CENTER);
    if (window.icon && window.icon->width > 0 && window.icon->height > 0 &&
        window.icon->rgba.size() == std::size_t(window.icon->width) * window.icon->height * 4) {
        GBytesPtr pixels(g_bytes_new(window.icon->rgba.data(), window.icon->rgba.size()));
        GObjectPtr<GdkPixbuf> icon(gdk_pixbuf_new_from_bytes(
            pixels.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(window.icon->width),
            static_cast<int>(window.icon->height), static_cast<int>(window.icon->width * 4)));
        gtk_window_set_icon(GTK_WINDOW(gtk_window), icon.get());
    }
    return gtk_window;
}

// The web view's content manager with its page scripts, run at document start.
GObjectPtr<WebKitUserContentManager> new_content_manager(const WebviewAttributes& webview) {
    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    for (const auto& script : webview.scripts) {
        add_user_script(content.get(), script.source.c_str(),
                        script.main_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                               : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                        script.shell_world ? kShellScriptWorld : nullptr);
    }
    if (webview.browser_accelerator_keys) add_history_keys_script(content.get());
    add_page_activity_scripts(content.get());
    return content;
}

// A web view bound to the bridge: its binding, which its callbacks read, and the script
// message handler of the shell's world. The view is floating until packed.
WebKitWebView* new_bound_webview(WebKitWebContext* context, WebKitUserContentManager* content,
                                 const WebviewAttributes& webview,
                                 const std::string& window_label) {
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content, nullptr));
    auto* binding = new WebviewBinding{window_label,
                                       webview.label,
                                       webview.ipc_handler,
                                       webview.on_navigation,
                                       webview.on_page_load,
                                       webview.app_file,
                                       webview.browser_accelerator_keys,
                                       webview.zoom_hotkeys};
    keep_as_data(view, kBindingKey, std::unique_ptr<WebviewBinding>(binding));
    receive_script_messages(view, content);
    return view;
}

// The view's policy and load signals. They read the view's own binding (or none), so they
// need no disconnecting.
void watch_webview(WebKitWebView* view) {
    watch_page_activity(view);
    watch_downloads(view);
    watch_load_failures(view);
    trace_context_menus(view);
    connect_for_life(view, "decide-policy", G_CALLBACK(on_decide_policy));
    connect_for_life(view, "create", G_CALLBACK(on_create_web_view));
    connect_for_life(view, "load-changed", G_CALLBACK(on_load_changed));
}

// The window's layout (window_layout.h) with the web view and its origin strip.
GtkWidget* pack_webview(GtkWidget* window, WebKitWebView* view, OriginStripSettings strip) {
    WindowLayout& layout = WindowLayout::build(window, view);
    add_origin_strip(layout, std::move(strip));
    return layout.content();
}

}  // namespace

WebKitWebContext* GtkEventLoop::web_context_for(const std::string& data_directory_name) {
    auto found = m_contexts.find(data_directory_name);
    if (found != m_contexts.end()) return found->second.get();

    const std::filesystem::path base =
        std::filesystem::path(g_get_user_data_dir()) / data_directory_name;
    const std::string data_dir = base.string();
    const std::string cache_dir = (base / "cache").string();
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GObjectPtr<WebKitWebsiteDataManager> data(
        webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                        "base-cache-directory", cache_dir.c_str(), nullptr));
    // Cookies are kept in memory unless a file is named.
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(data.get()),
        (base / "cookies.sqlite").string().c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    GObjectPtr<WebKitWebContext> context(
        webkit_web_context_new_with_website_data_manager(data.get()));
    G_GNUC_END_IGNORE_DEPRECATIONS

    serve_bridge_schemes(context.get(), proxy());
    handle_downloads(context.get());
    serve_error_pages(context.get());

    WebKitWebContext* raw = context.get();
    m_contexts.emplace(data_directory_name, std::move(context));
    return raw;
}

GtkEventLoop::WindowRecord GtkEventLoop::connect_window_signals(GtkWidget* window,
                                                                const std::string& label) {
    WindowRecord record;
    record.window = window;
    record.signal_data = std::make_unique<WindowSignalData>(WindowSignalData{this, label});
    WindowSignalData* data = record.signal_data.get();
    const auto connect = [&](const char* signal, GCallback handler, GConnectFlags flags) {
        record.signals.push_back(connect_signal(window, signal, handler, data, flags));
    };
    connect("delete-event", G_CALLBACK(on_delete_event), GConnectFlags(0));
    connect("key-press-event", G_CALLBACK(on_key_press), GConnectFlags(0));
    connect("key-press-event", G_CALLBACK(on_key_press_after_page), G_CONNECT_AFTER);
    connect("destroy", G_CALLBACK(on_destroy), GConnectFlags(0));
    return record;
}

Status GtkEventLoop::create_window(const WindowAttributes& window,
                                   const WebviewAttributes& webview) {
    if (!m_webview_runtime_found) {
        show_runtime_missing_dialog(runtime_missing_text());
        return make_error(kWebviewRuntimeMissing);
    }
    if (m_windows.contains(window.label)) {
        return make_error("a window with label `" + window.label + "` already exists");
    }
    if (m_webviews.contains(webview.label)) {
        return make_error("a webview with label `" + webview.label + "` already exists");
    }

    GtkWidget* gtk_window = new_toplevel(window);
    GObjectPtr<WebKitUserContentManager> content = new_content_manager(webview);
    WebKitWebView* view = new_bound_webview(web_context_for(webview.data_directory_name),
                                            content.get(), webview, window.label);
    watch_webview(view);
    WindowRecord record = connect_window_signals(gtk_window, window.label);
    record.webview_label = webview.label;
    GtkWidget* box = pack_webview(gtk_window, view, {window.label, webview.url, window.title});
    m_windows.emplace(window.label, std::move(record));
    m_webviews.emplace(webview.label, view);

    note_shell_load(view, webview.url);
    webkit_web_view_load_uri(view, webview.url.c_str());
    if (window.maximized) gtk_window_maximize(GTK_WINDOW(gtk_window));
    if (window.visible) {
        gtk_widget_show_all(gtk_window);
    } else {
        gtk_widget_show(box);
        gtk_widget_show(GTK_WIDGET(view));
    }
    return ok_status();
}

void GtkEventLoop::window_destroyed(const std::string& label) {
    auto it = m_windows.find(label);
    if (it == m_windows.end()) return;
    m_webviews.erase(it->second.webview_label);
    // Cuts the window's connections (the running "destroy" handler's too) and frees their data.
    m_windows.erase(it);
    deliver(WindowEvent{label, WindowEventKind::Destroyed});
}

void GtkEventLoop::close_window(const std::string& label) {
    auto it = m_windows.find(label);
    if (it != m_windows.end()) gtk_window_close(GTK_WINDOW(it->second.window));
}

void GtkEventLoop::destroy_window(const std::string& label) {
    auto it = m_windows.find(label);
    if (it != m_windows.end()) gtk_widget_destroy(it->second.window);
}

void GtkEventLoop::hide_window(const std::string& label) {
    auto it = m_windows.find(label);
    if (it != m_windows.end()) gtk_widget_hide(it->second.window);
}

void GtkEventLoop::toggle_maximize(const std::string& label) {
    auto it = m_windows.find(label);
    if (it == m_windows.end()) return;
    GtkWindow* window = GTK_WINDOW(it->second.window);
    if (gtk_window_is_maximized(window)) {
        gtk_window_unmaximize(window);
    } else {
        gtk_window_maximize(window);
    }
}

void GtkEventLoop::evaluate_script(const std::string& webview_label, const std::string& script) {
    WebKitWebView* view = webview_widget(webview_label);
    if (!view) return;
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkEventLoop::evaluate_script_then(const std::string& webview_label, const std::string& script,
                                        std::function<void()> done) {
    WebKitWebView* view = webview_widget(webview_label);
    if (!view) {
        done();
        return;
    }
    // WebKit calls back on the main thread once the page ran the script, also with an error
    // when the page or the web view went first.
    auto* boxed = new std::function<void()>(std::move(done));
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void()>> done(static_cast<std::function<void()>*>(data));
            GError* raw_error = nullptr;
            GObjectPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(
                WEBKIT_WEB_VIEW(source), result, &raw_error));
            GErrorPtr error(raw_error);
            (*done)();
        },
        boxed);
}

GtkWidget* GtkEventLoop::window_widget(const std::string& window_label) {
    auto it = m_windows.find(window_label);
    return it == m_windows.end() ? nullptr : it->second.window;
}

WebKitWebView* GtkEventLoop::window_webview(const std::string& window_label) {
    auto it = m_windows.find(window_label);
    return it == m_windows.end() ? nullptr : webview_widget(it->second.webview_label);
}

WebKitWebView* GtkEventLoop::webview_widget(const std::string& webview_label) const {
    auto it = m_webviews.find(webview_label);
    return it == m_webviews.end() ? nullptr : it->second;
}

}  // namespace tc::gtk
