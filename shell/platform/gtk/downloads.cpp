// WebKit's own download handling would save under the suggested name straight into the
// folder, and its failure path removes the destination, which may be the user's file. Here the
// destination WebKit writes is always a fresh part file of ours; the finished file takes its
// final name without replacing anything (shell/downloads), and a failure removes only the part.
#include <libsoup/soup.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "runtime/refusal_log.h"
#include "runtime/stop.h"
#include "runtime/test_hooks.h"
#include "shell/downloads/download_files.h"
#include "shell/downloads/download_policy.h"
#include "shell/platform/gtk/glib_ptr.h"
#include "shell/platform/gtk/gtk_downloads.h"
#include "shell/platform/gtk/gtk_loop.h"
#include "shell/platform/gtk/gtk_page_activity.h"
#include "support/url.h"

namespace tc::gtk {

namespace {

constexpr const char* kWatchKey = "tc-download-watch";
constexpr const char* kNoticeKey = "tc-download-notice";
// WebKit writes beside the destination under this suffix and moves the result over it.
constexpr const char* kWriterSuffix = ".wkdownload";
constexpr guint kNoticeSeconds = 10;
constexpr gint64 kProgressIntervalUs = 100 * 1000;

enum NoticeResponse { kOpen = 1, kShowInFolder = 2 };

struct Transfer;

// One download's notice below the web view; its info bar owns it (object data), so every
// handler of the bar and its buttons is gone before it is.
struct Notice {
    GtkWidget* bar = nullptr;
    GtkWidget* label = nullptr;
    GtkWidget* progress = nullptr;
    GtkWidget* open = nullptr;
    GtkWidget* show_in_folder = nullptr;
    std::string window_label;
    std::string path;  // the saved file
    guint timer = 0;
    Transfer* transfer = nullptr;
    std::string traced;
};

// What one web view did lately that may start a download.
struct Watch {
    downloads::DownloadPolicy policy;
};

struct Transfer {
    // Our own reference until "finished" frees this transfer: the download, whose handlers have
    // this transfer as their data, lives at least as long as it does.
    GObjectPtr<WebKitDownload> download;
    std::string name;  // the suggested name made safe
    std::string folder;
    std::string part;  // the file WebKit writes, once created
    std::string error;
    bool failed = false;
    Notice* notice = nullptr;
    gint64 last_progress = 0;
};

// Part files of downloads still running, removed when the program ends before they do.
std::set<std::string>& running_parts() {
    static std::set<std::string> parts;
    return parts;
}

void remove_part(Transfer& transfer) {
    if (transfer.part.empty()) return;
    downloads::remove_part_file(transfer.part, kWriterSuffix);
    running_parts().erase(transfer.part);
    transfer.part.clear();
}

Watch* watch_of(WebKitWebView* view) {
    return view ? static_cast<Watch*>(g_object_get_data(G_OBJECT(view), kWatchKey)) : nullptr;
}

// The window `view` is packed in; none once it went (a web view may outlive its window while
// WebKit still holds it).
GtkWidget* window_of(WebKitWebView* view) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    return gtk_widget_is_toplevel(top) ? top : nullptr;
}

std::string shortened(std::string text) {
    if (text.size() > 200) text = text.substr(0, 200) + "…";
    return text;
}

bool is_attachment(WebKitURIResponse* response) {
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    if (!headers) return false;
    char* disposition = nullptr;
    GHashTable* params = nullptr;
    bool attachment = false;
    if (soup_message_headers_get_content_disposition(headers, &disposition, &params)) {
        attachment = disposition && g_ascii_strcasecmp(disposition, "attachment") == 0;
    }
    g_free(disposition);
    if (params) g_hash_table_destroy(params);
    return attachment;
}

void refuse(const std::string& uri) {
    report_refusal("downloads refused", "download refused: a frame offered " + shortened(uri) +
                                            " without a user action");
}

// --- Notices ---

// The notice as the widget tree holds it: its visible texts, then its buttons in brackets.
std::string describe_notice(const Notice& notice) {
    std::string text = gtk_label_get_text(GTK_LABEL(notice.label));
    for (GtkWidget* button : {notice.open, notice.show_in_folder}) {
        if (gtk_widget_get_visible(button))
            text += std::string(" [") + gtk_button_get_label(GTK_BUTTON(button)) + "]";
    }
    return text;
}

void trace_notice(Notice& notice, bool gone = false) {
    if (!test_hooks::tracing(test_hooks::Trace::Downloads)) return;
    const std::string text = describe_notice(notice);
    if (!gone && text == notice.traced) return;
    notice.traced = text;
    std::fprintf(stderr, "download notice %s%s: %s\n", notice.window_label.c_str(),
                 gone ? " gone" : "", text.c_str());
}

// Where the Open button landed in its window, once laid out, so a test can click it.
void trace_open_button(GtkWidget* button, GdkRectangle*, gpointer data) {
    auto* notice = static_cast<Notice*>(data);
    if (!gtk_widget_get_visible(button)) return;
    int x = 0, y = 0;
    if (!gtk_widget_translate_coordinates(button, gtk_widget_get_toplevel(button),
                                          gtk_widget_get_allocated_width(button) / 2,
                                          gtk_widget_get_allocated_height(button) / 2, &x, &y)) {
        return;
    }
    std::fprintf(stderr, "download notice %s: Open at %d,%d\n", notice->window_label.c_str(), x, y);
}

void report_launch_failure(GObject*, GAsyncResult* result, gpointer) {
    call_without_unwinding([&] {
        GError* raw = nullptr;
        g_app_info_launch_default_for_uri_finish(result, &raw);
        GErrorPtr error(raw);
        if (error) std::fprintf(stderr, "cannot open the download: %s\n", error->message);
    });
}

void open_uri(const std::string& uri) {
    g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, report_launch_failure,
                                            nullptr);
}

// The desktop's file manager shows the file selected in its folder; without one, the folder opens.
void show_in_folder(const std::string& path) {
    struct Request {
        std::string file_uri;
        std::string folder_uri;
    };
    GCharPtr file_uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    GCharPtr folder(g_path_get_dirname(path.c_str()));
    GCharPtr folder_uri(g_filename_to_uri(folder.get(), nullptr, nullptr));
    if (!file_uri || !folder_uri) return;
    auto* request = new Request{file_uri.get(), folder_uri.get()};
    g_bus_get(
        G_BUS_TYPE_SESSION, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            call_without_unwinding([&] {
                std::unique_ptr<Request> request(static_cast<Request*>(data));
                GError* raw = nullptr;
                GObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, &raw));
                GErrorPtr error(raw);
                if (!bus) {
                    open_uri(request->folder_uri);
                    return;
                }
                const char* items[] = {request->file_uri.c_str(), nullptr};
                g_dbus_connection_call(
                    bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                    "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", items, ""),
                    nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                    [](GObject* source, GAsyncResult* called, gpointer data) {
                        call_without_unwinding([&] {
                            std::unique_ptr<Request> request(static_cast<Request*>(data));
                            GError* raw = nullptr;
                            GVariant* reply = g_dbus_connection_call_finish(
                                G_DBUS_CONNECTION(source), called, &raw);
                            GErrorPtr error(raw);
                            if (reply) g_variant_unref(reply);
                            if (error) open_uri(request->folder_uri);
                        });
                    },
                    request.release());
            });
        },
        request);
}

void on_notice_response(GtkInfoBar*, gint response, gpointer data) {
    call_without_unwinding([&] {
        auto* notice = static_cast<Notice*>(data);
        if (response == kOpen && !notice->path.empty()) {
            GCharPtr uri(g_filename_to_uri(notice->path.c_str(), nullptr, nullptr));
            if (uri) open_uri(uri.get());
        } else if (response == kShowInFolder && !notice->path.empty()) {
            show_in_folder(notice->path);
        } else if (response == GTK_RESPONSE_CLOSE) {
            gtk_widget_destroy(notice->bar);
        }
    });
}

void on_notice_destroyed(GtkWidget*, gpointer data) {
    call_without_unwinding([&] {
        auto* notice = static_cast<Notice*>(data);
        if (notice->timer) g_source_remove(notice->timer);
        notice->timer = 0;
        if (notice->transfer) notice->transfer->notice = nullptr;
        notice->transfer = nullptr;
        trace_notice(*notice, true);
    });
}

// A notice at the bottom of `window`, below the web view, so the page keeps its controls.
Notice* make_notice(GtkWidget* window, const std::string& window_label) {
    GtkWidget* box = window ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
    if (!box || !GTK_IS_BOX(box)) return nullptr;
    auto* notice = new Notice;
    notice->window_label = window_label;
    notice->bar = gtk_info_bar_new();
    g_object_set_data_full(G_OBJECT(notice->bar), kNoticeKey, notice,
                           [](gpointer data) { delete static_cast<Notice*>(data); });
    auto* bar = GTK_INFO_BAR(notice->bar);
    gtk_info_bar_set_show_close_button(bar, TRUE);
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    notice->label = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(notice->label), 0);
    gtk_label_set_ellipsize(GTK_LABEL(notice->label), PANGO_ELLIPSIZE_MIDDLE);
    notice->progress = gtk_progress_bar_new();
    gtk_box_pack_start(GTK_BOX(column), notice->label, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), notice->progress, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(gtk_info_bar_get_content_area(bar)), column, TRUE, TRUE, 0);
    notice->open = gtk_info_bar_add_button(bar, "Open", kOpen);
    notice->show_in_folder = gtk_info_bar_add_button(bar, "Show in folder", kShowInFolder);
    // Offered once the file is saved.
    for (GtkWidget* button : {notice->open, notice->show_in_folder}) {
        gtk_widget_hide(button);
        gtk_widget_set_no_show_all(button, TRUE);
    }
    if (test_hooks::tracing(test_hooks::Trace::Downloads)) {
        g_signal_connect(notice->open, "size-allocate", G_CALLBACK(trace_open_button), notice);
    }
    g_signal_connect(notice->bar, "response", G_CALLBACK(on_notice_response), notice);
    g_signal_connect(notice->bar, "destroy", G_CALLBACK(on_notice_destroyed), notice);
    // Packed from the end and first in the list: the bottom of the window.
    gtk_box_pack_end(GTK_BOX(box), notice->bar, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(box), notice->bar, 0);
    gtk_widget_show_all(notice->bar);
    return notice;
}

void set_notice_text(Notice& notice, GtkMessageType type, const std::string& text) {
    gtk_info_bar_set_message_type(GTK_INFO_BAR(notice.bar), type);
    gtk_label_set_text(GTK_LABEL(notice.label), text.c_str());
    trace_notice(notice);
}

// Finished or failed: the notice stays a while, then makes room again.
void settle_notice(Notice& notice) {
    gtk_widget_hide(notice.progress);
    if (notice.timer) g_source_remove(notice.timer);
    notice.timer = g_timeout_add_seconds(
        kNoticeSeconds,
        [](gpointer data) {
            auto* notice = static_cast<Notice*>(data);
            notice->timer = 0;
            gtk_widget_destroy(notice->bar);
            return G_SOURCE_REMOVE;
        },
        &notice);
}

std::string in_quotes(const std::string& text) { return "“" + text + "”"; }

// --- One download ---

void fail_notice(Transfer& transfer) {
    if (!transfer.notice) return;
    const std::string what = transfer.name.empty() ? "the file" : in_quotes(transfer.name);
    set_notice_text(*transfer.notice, GTK_MESSAGE_ERROR,
                    "Could not save " + what + ": " + transfer.error);
    settle_notice(*transfer.notice);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
    return call_without_unwinding([&]() -> gboolean {
        auto* transfer = static_cast<Transfer*>(data);
        transfer->name = downloads::safe_file_name(suggested ? suggested : "");
        const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
        transfer->folder = downloads::download_folder(
            configured ? std::optional<std::string>(configured) : std::nullopt, g_get_home_dir());
        WebKitWebView* view = webkit_download_get_web_view(download);
        if (const WebviewBinding* binding = binding_of(view)) {
            transfer->notice = make_notice(window_of(view), binding->window_label);
            if (transfer->notice) {
                transfer->notice->transfer = transfer;
                set_notice_text(*transfer->notice, GTK_MESSAGE_INFO,
                                "Downloading " + in_quotes(transfer->name) + "…");
            }
        }
        Status folder = downloads::ensure_folder(transfer->folder);
        Result<std::string> part =
            folder ? downloads::create_part_file(transfer->folder, transfer->name, kWriterSuffix)
                   : Result<std::string>(folder.take_error());
        if (!part) {
            transfer->error = part.error().message;
            webkit_download_cancel(download);
            return TRUE;
        }
        transfer->part = *part;
        running_parts().insert(transfer->part);
        GCharPtr uri(g_filename_to_uri(transfer->part.c_str(), nullptr, nullptr));
        // The destination is our own fresh file: WebKit may replace it, and remove it on failure.
        webkit_download_set_allow_overwrite(download, TRUE);
        webkit_download_set_destination(download, uri.get());
        return TRUE;
    });
}

// A refused download never gets a destination, so WebKit writes nothing.
gboolean on_decide_no_destination(WebKitDownload*, gchar*, gpointer) { return TRUE; }

void on_progress(WebKitDownload* download, GParamSpec*, gpointer data) {
    call_without_unwinding([&] {
        auto* transfer = static_cast<Transfer*>(data);
        if (!transfer->notice) return;
        const gint64 now = g_get_monotonic_time();
        if (now - transfer->last_progress < kProgressIntervalUs) return;
        transfer->last_progress = now;
        WebKitURIResponse* response = webkit_download_get_response(download);
        auto* bar = GTK_PROGRESS_BAR(transfer->notice->progress);
        if (response && webkit_uri_response_get_content_length(response) > 0) {
            gtk_progress_bar_set_fraction(bar, webkit_download_get_estimated_progress(download));
        } else {
            gtk_progress_bar_pulse(bar);
        }
    });
}

void on_failed(WebKitDownload*, GError* error, gpointer data) {
    call_without_unwinding([&] {
        auto* transfer = static_cast<Transfer*>(data);
        transfer->failed = true;
        if (transfer->error.empty()) {
            transfer->error =
                g_error_matches(error, WEBKIT_DOWNLOAD_ERROR,
                                WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)
                    ? "the download was stopped"
                    : (error && error->message ? error->message : "the download failed");
        }
        remove_part(*transfer);
    });
}

void on_finished(WebKitDownload* download, gpointer data) {
    call_without_unwinding([&] {
        std::unique_ptr<Transfer> transfer(static_cast<Transfer*>(data));
        g_signal_handlers_disconnect_by_data(download, transfer.get());
        if (!transfer->failed && !transfer->part.empty()) {
            auto saved =
                downloads::publish_part_file(transfer->folder, transfer->part, transfer->name);
            if (saved) {
                running_parts().erase(transfer->part);
                transfer->part.clear();
                if (Notice* notice = transfer->notice) {
                    notice->path = transfer->folder + "/" + *saved;
                    gtk_widget_show(notice->open);
                    gtk_widget_show(notice->show_in_folder);
                    GCharPtr folder_name(g_filename_display_basename(transfer->folder.c_str()));
                    set_notice_text(
                        *notice, GTK_MESSAGE_INFO,
                        "Saved " + in_quotes(*saved) + " in " + in_quotes(folder_name.get()));
                    settle_notice(*notice);
                }
            } else {
                transfer->failed = true;
                transfer->error = saved.error().message;
            }
        }
        if (transfer->failed) {
            if (transfer->error.empty()) transfer->error = "the download failed";
            remove_part(*transfer);
            fail_notice(*transfer);
        }
        // The notice stays a while; this transfer goes now.
        if (transfer->notice) transfer->notice->transfer = nullptr;
    });
}

bool download_allowed(Watch& watch, WebKitWebView* view, WebKitDownload* download,
                      const std::string& uri) {
    downloads::UserActions* actions = user_actions_of(view);
    if (!actions) return false;
    std::vector<std::string> addresses{uri};
    if (WebKitURIResponse* response = webkit_download_get_response(download)) {
        if (const char* answered = webkit_uri_response_get_uri(response))
            addresses.emplace_back(answered);
    }
    return watch.policy.allow_started(addresses, committed_top_uri(view), *actions);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    call_without_unwinding([&] {
        WebKitWebView* view = webkit_download_get_web_view(download);
        Watch* watch = watch_of(view);
        WebKitURIRequest* request = webkit_download_get_request(download);
        const char* raw_uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        const std::string uri = raw_uri ? raw_uri : "";
        if (!watch || !download_allowed(*watch, view, download, uri)) {
            refuse(uri);
            g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_no_destination),
                             nullptr);
            webkit_download_cancel(download);
            return;
        }
        auto* transfer = new Transfer;
        transfer->download.reset(WEBKIT_DOWNLOAD(g_object_ref(download)));
        g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination),
                         transfer);
        g_signal_connect(download, "notify::estimated-progress", G_CALLBACK(on_progress), transfer);
        g_signal_connect(download, "failed", G_CALLBACK(on_failed), transfer);
        g_signal_connect(download, "finished", G_CALLBACK(on_finished), transfer);
    });
}

}  // namespace

void handle_downloads(WebKitWebContext* context) {
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

void watch_downloads(WebKitWebView* view) {
    g_object_set_data_full(G_OBJECT(view), kWatchKey, new Watch,
                           [](gpointer data) { delete static_cast<Watch*>(data); });
}

bool decide_download_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                            WebKitPolicyDecisionType type) {
    Watch* watch = watch_of(view);
    if (!watch) return false;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const std::string address = uri ? uri : "";
        watch->policy.navigation({address,
                                  webkit_navigation_action_is_user_gesture(action) != FALSE,
                                  take_shell_load(view, address), downloads::Clock::now()});
        return false;  // the caller decides the navigation itself
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return false;
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
    const guint status = webkit_uri_response_get_status_code(response);
    // Only content is saved: error pages and empty answers are left to the web view.
    const bool content =
        status == 0 || (status >= 200 && status < 300 && status != 204 && status != 205);
    if (!content) return false;
    if (!is_attachment(response) &&
        webkit_response_policy_decision_is_mime_type_supported(response_decision)) {
        return false;
    }
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(response_decision);
    const char* raw_uri = webkit_uri_request_get_uri(request);
    const std::string uri = raw_uri ? raw_uri : "";
    // The document that started the navigation, as far as its referrer policy tells: it can
    // leave itself out, never name another.
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    const char* referrer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
    downloads::UserActions* actions = user_actions_of(view);
    if (!actions ||
        !watch->policy.allow_response(
            uri, webkit_response_policy_decision_is_main_frame_main_resource(response_decision),
            referrer ? referrer : "", committed_top_uri(view), *actions)) {
        refuse(uri);
        webkit_policy_decision_ignore(decision);
        return true;
    }
    webkit_policy_decision_download(decision);
    return true;
}

void discard_running_downloads() {
    for (const auto& part : running_parts()) downloads::remove_part_file(part, kWriterSuffix);
    running_parts().clear();
}

}  // namespace tc::gtk
