// WebKit's own download handling would save under the suggested name straight into the
// folder, and its failure path removes the destination, which may be the user's file. Here the
// destination WebKit writes is always a fresh file beside a locked part file of ours; the
// finished file takes its final name without replacing anything (shell/downloads), and a
// failure or a cancel removes only the part. Files that run code are never opened from here.
#include <libsoup/soup.h>

#include <algorithm>
#include <array>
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
#include "runtime/thread.h"
#include "shell/downloads/download_files.h"
#include "shell/downloads/download_kinds.h"
#include "shell/downloads/download_policy.h"
#include "shell/loop/page_site.h"
#include "shell/platform/gtk/glib_ptr.h"
#include "shell/platform/gtk/gtk_downloads.h"
#include "shell/platform/gtk/gtk_loop.h"
#include "shell/platform/gtk/gtk_page_activity.h"
#include "shell/platform/gtk/widget_trace.h"
#include "shell/platform/gtk/window_layout.h"
#include "support/url.h"

namespace tc::gtk {

namespace {

constexpr const char* kWatchKey = "tc-download-watch";
constexpr const char* kNoticeKey = "tc-download-notice";
// WebKit writes beside the destination under this suffix and moves the result over it.
constexpr const char* kWriterSuffix = ".wkdownload";
constexpr guint kNoticeSeconds = 10;
// How long a notice's buttons ignore clicks after they appeared or moved.
constexpr guint kButtonDelayMs = 1000;
constexpr gint64 kProgressIntervalUs = 100 * 1000;
// How much of a saved file the desktop's MIME database reads to tell what it is.
constexpr std::size_t kSniffedBytes = 4096;

enum NoticeResponse { kOpen = 1, kShowInFolder = 2, kCancel = 3 };

struct Transfer;

// One download's notice below the web view; its info bar owns it (object data), so every
// handler of the bar and its buttons is gone before it is.
struct Notice {
    GtkWidget* bar = nullptr;
    GtkWidget* label = nullptr;
    GtkWidget* site = nullptr;     // the origin the file came from
    GtkWidget* warning = nullptr;  // shown for files that run code
    GtkWidget* progress = nullptr;
    GtkWidget* cancel = nullptr;
    GtkWidget* open = nullptr;
    GtkWidget* show_in_folder = nullptr;
    GtkWidget* close = nullptr;
    std::string window_label;
    std::string path;  // the saved file
    guint timer = 0;
    // Until it fires, the buttons take no clicks.
    guint holding = 0;
    Transfer* transfer = nullptr;
    std::string traced;
    // The bar's handlers, which read this notice.
    std::vector<SignalConnection> signals;

    std::array<GtkWidget*, 4> buttons() const { return {cancel, open, show_in_folder, close}; }
};

// What one web view did lately that may start a download.
struct Watch {
    downloads::DownloadPolicy policy;
};

struct Transfer {
    // Our own reference until "finished" frees this transfer: the download lives at least as
    // long as its handlers, which read this transfer and go with it.
    GObjectPtr<WebKitDownload> download;
    std::vector<SignalConnection> signals;
    std::string name;  // the suggested name made safe
    std::string folder;
    std::optional<downloads::PartFile> part;  // once created, until published or removed
    std::string error;
    bool failed = false;
    bool cancelled = false;  // by the user: Cancel, or the notice closed while running
    Notice* notice = nullptr;
    gint64 last_progress = 0;
};

// Part files of downloads still running, removed when the program ends before they do.
std::set<downloads::PartFile*>& running_parts() {
    static std::set<downloads::PartFile*> parts;
    return parts;
}

void remove_part(Transfer& transfer) {
    if (!transfer.part) return;
    running_parts().erase(&*transfer.part);
    transfer.part.reset();
}

// The desktop's Download folder, or ~/Downloads.
std::string current_download_folder() {
    const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    return downloads::download_folder(
        configured ? std::optional<std::string>(configured) : std::nullopt, g_get_home_dir());
}

// Part files that killed runs left in the Download folder go at start, on a thread of their
// own: the folder may be large or on a slow disk, and start-up must not wait for it. The
// locks make it safe beside this run's own first downloads and other running copies.
void sweep_stale_parts_once() {
    static bool started = false;
    if (started) return;
    started = true;
    auto sweep =
        spawn_native_thread({.name = "download sweep"}, [folder = current_download_folder()] {
            downloads::sweep_stale_parts(folder, kWriterSuffix);
        });
    (void)sweep;  // not joined: it ends on its own, and the program need not wait for it
}

Watch* watch_of(WebKitWebView* view) {
    return view ? static_cast<Watch*>(g_object_get_data(G_OBJECT(view), kWatchKey)) : nullptr;
}

std::string shortened(std::string text) {
    if (text.size() > 200) text = text.substr(0, 200) + "…";
    return text;
}

bool is_attachment(WebKitURIResponse* response) {
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    if (!headers) return false;
    char* raw_disposition = nullptr;
    GHashTable* raw_params = nullptr;
    const bool parsed =
        soup_message_headers_get_content_disposition(headers, &raw_disposition, &raw_params);
    GCharPtr disposition(raw_disposition);
    GHashTablePtr params(raw_params);
    return parsed && disposition && g_ascii_strcasecmp(disposition.get(), "attachment") == 0;
}

void refuse(const std::string& uri) {
    report_refusal("downloads refused", "download refused: a frame offered " + shortened(uri) +
                                            " without a user action");
}

// --- Notices ---

// The notice as the widget tree holds it: its visible texts, then its buttons in brackets.
std::string describe_notice(const Notice& notice) {
    std::string text = gtk_label_get_text(GTK_LABEL(notice.label));
    for (GtkWidget* label : {notice.site, notice.warning}) {
        if (gtk_widget_get_visible(label))
            text += std::string(" | ") + gtk_label_get_text(GTK_LABEL(label));
    }
    for (GtkWidget* button : {notice.cancel, notice.open, notice.show_in_folder}) {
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
                            GVariantPtr reply(g_dbus_connection_call_finish(
                                G_DBUS_CONNECTION(source), called, &raw));
                            GErrorPtr error(raw);
                            if (error) open_uri(request->folder_uri);
                        });
                    },
                    request.release());
            });
        },
        request);
}

// The buttons take clicks only a while after they last appeared or moved, so that a page
// cannot slip one under the pointer just as the user clicks something of its own.
void hold_buttons(Notice& notice) {
    for (GtkWidget* button : notice.buttons()) gtk_widget_set_sensitive(button, FALSE);
    if (notice.holding) g_source_remove(notice.holding);
    notice.holding = g_timeout_add(
        kButtonDelayMs,
        [](gpointer data) -> gboolean {
            call_without_unwinding([&] {
                auto* notice = static_cast<Notice*>(data);
                notice->holding = 0;
                for (GtkWidget* button : notice->buttons()) gtk_widget_set_sensitive(button, TRUE);
                if (test_hooks::tracing(test_hooks::Trace::Downloads)) {
                    std::fprintf(stderr, "download notice %s: buttons take clicks\n",
                                 notice->window_label.c_str());
                }
            });
            return G_SOURCE_REMOVE;
        },
        &notice);
}

Notice* notice_of(GtkWidget* widget) {
    return static_cast<Notice*>(g_object_get_data(G_OBJECT(widget), kNoticeKey));
}

// Notices stack at the bottom of the window: one that comes or goes moves the others.
void hold_notices_in(WindowLayout* layout) {
    if (!layout) return;
    for (GtkWidget* child : layout->notices()) {
        if (Notice* notice = notice_of(child)) hold_buttons(*notice);
    }
}

void remove_notice(Notice& notice) {
    WindowLayout* layout = WindowLayout::of(notice.bar);
    gtk_widget_destroy(notice.bar);
    hold_notices_in(layout);
}

// Shows exactly `shown` of the buttons that come and go (Close stays); a change holds them all.
void set_buttons(Notice& notice, std::initializer_list<GtkWidget*> shown) {
    bool changed = false;
    for (GtkWidget* button : {notice.cancel, notice.open, notice.show_in_folder}) {
        const bool visible = std::find(shown.begin(), shown.end(), button) != shown.end();
        if (visible == static_cast<bool>(gtk_widget_get_visible(button))) continue;
        gtk_widget_set_visible(button, visible);
        changed = true;
    }
    if (changed) hold_buttons(notice);
}

void cancel_transfer(Transfer& transfer) {
    transfer.cancelled = true;
    webkit_download_cancel(transfer.download.get());
}

void on_notice_response(GtkInfoBar*, gint response, gpointer data) {
    call_without_unwinding([&] {
        auto* notice = static_cast<Notice*>(data);
        // Escape reaches here too; the buttons themselves are insensitive meanwhile.
        if (notice->holding) return;
        if (response == kOpen && !notice->path.empty() && gtk_widget_get_visible(notice->open)) {
            GCharPtr uri(g_filename_to_uri(notice->path.c_str(), nullptr, nullptr));
            if (uri) open_uri(uri.get());
        } else if (response == kShowInFolder && !notice->path.empty()) {
            show_in_folder(notice->path);
        } else if (response == kCancel && notice->transfer) {
            cancel_transfer(*notice->transfer);
        } else if (response == GTK_RESPONSE_CLOSE) {
            remove_notice(*notice);
        }
    });
}

void on_notice_destroyed(GtkWidget*, gpointer data) {
    call_without_unwinding([&] {
        auto* notice = static_cast<Notice*>(data);
        for (guint* source : {&notice->timer, &notice->holding}) {
            if (*source) g_source_remove(*source);
            *source = 0;
        }
        // A download whose notice goes while it runs is stopped: nobody could stop it later.
        if (Transfer* transfer = std::exchange(notice->transfer, nullptr)) {
            transfer->notice = nullptr;
            cancel_transfer(*transfer);
        }
        trace_notice(*notice, true);
    });
}

GtkWidget* notice_label(PangoEllipsizeMode ellipsize) {
    GtkWidget* label = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_ellipsize(GTK_LABEL(label), ellipsize);
    return label;
}

// A notice at the bottom of the window of `view`, below the web view, so the page keeps its
// controls; none once the window went (a web view may outlive it while WebKit still holds it).
// `site`: where the file comes from, as the notice names it.
Notice* make_notice(WebKitWebView* view, const std::string& window_label, const std::string& site) {
    WindowLayout* layout = WindowLayout::of(GTK_WIDGET(view));
    if (!layout) return nullptr;
    GtkWidget* notice_bar = gtk_info_bar_new();
    Notice* notice = keep_as_data(notice_bar, kNoticeKey, std::make_unique<Notice>());
    notice->bar = notice_bar;
    notice->window_label = window_label;
    auto* bar = GTK_INFO_BAR(notice->bar);
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    notice->label = notice_label(PANGO_ELLIPSIZE_MIDDLE);
    // An origin keeps its end (the registrable name, the port) when it must be cut.
    notice->site = notice_label(PANGO_ELLIPSIZE_START);
    gtk_label_set_text(GTK_LABEL(notice->site), ("From " + site).c_str());
    notice->warning = notice_label(PANGO_ELLIPSIZE_NONE);
    gtk_label_set_line_wrap(GTK_LABEL(notice->warning), TRUE);
    gtk_label_set_text(GTK_LABEL(notice->warning),
                       "Files of this kind can run programs and change your computer. Open it "
                       "from its folder only if you trust the site it came from.");
    notice->progress = gtk_progress_bar_new();
    for (GtkWidget* part : {notice->label, notice->site, notice->warning, notice->progress})
        gtk_box_pack_start(GTK_BOX(column), part, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(gtk_info_bar_get_content_area(bar)), column, TRUE, TRUE, 0);
    notice->cancel = gtk_info_bar_add_button(bar, "Cancel", kCancel);
    notice->open = gtk_info_bar_add_button(bar, "Open", kOpen);
    notice->show_in_folder = gtk_info_bar_add_button(bar, "Show in folder", kShowInFolder);
    // The info bar's own close button cannot be held like the others: this one can.
    notice->close = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
    gtk_button_set_relief(GTK_BUTTON(notice->close), GTK_RELIEF_NONE);
    gtk_widget_set_tooltip_text(notice->close, "Close");
    gtk_info_bar_add_action_widget(bar, notice->close, GTK_RESPONSE_CLOSE);
    // Offered once the file is saved; the warning for files that run code.
    for (GtkWidget* hidden : {notice->open, notice->show_in_folder, notice->warning}) {
        gtk_widget_hide(hidden);
        gtk_widget_set_no_show_all(hidden, TRUE);
    }
    if (test_hooks::tracing(test_hooks::Trace::Downloads)) {
        for (GtkWidget* button : notice->buttons()) {
            trace_button_place(
                button, "download notice " + window_label,
                button == notice->close ? "Close" : gtk_button_get_label(GTK_BUTTON(button)));
        }
    }
    for (const auto& [signal, handler] : {std::pair{"response", G_CALLBACK(on_notice_response)},
                                          std::pair{"destroy", G_CALLBACK(on_notice_destroyed)}}) {
        notice->signals.push_back(connect_signal(notice->bar, signal, handler, notice));
    }
    layout->add_notice(notice->bar);
    gtk_widget_show_all(notice->bar);
    hold_notices_in(layout);
    return notice;
}

void set_notice_text(Notice& notice, GtkMessageType type, const std::string& text) {
    gtk_info_bar_set_message_type(GTK_INFO_BAR(notice.bar), type);
    gtk_label_set_text(GTK_LABEL(notice.label), text.c_str());
    trace_notice(notice);
}

// Finished, failed or cancelled: the notice stays a while, then makes room again.
void settle_notice(Notice& notice) {
    gtk_widget_hide(notice.progress);
    if (notice.timer) g_source_remove(notice.timer);
    notice.timer = g_timeout_add_seconds(
        kNoticeSeconds,
        [](gpointer data) -> gboolean {
            call_without_unwinding([&] {
                auto* notice = static_cast<Notice*>(data);
                notice->timer = 0;
                remove_notice(*notice);
            });
            return G_SOURCE_REMOVE;
        },
        &notice);
}

std::string in_quotes(const std::string& text) { return "“" + text + "”"; }

// Where a download comes from: the address that answered, or the one asked for.
std::string site_of(WebKitDownload* download) {
    const char* uri = nullptr;
    if (WebKitURIResponse* response = webkit_download_get_response(download))
        uri = webkit_uri_response_get_uri(response);
    if (!uri || !*uri) {
        WebKitURIRequest* request = webkit_download_get_request(download);
        uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    }
    return shown_site(uri ? uri : "");
}

// Whether the saved file at `path` runs or installs code: by its name, by the type its server
// gave, by what the desktop's MIME database makes of its name and of its first bytes, and by
// its permission bits. A file that cannot be read counts as code.
bool saved_file_runs_code(const std::string& path, const std::string& name,
                          WebKitDownload* download) {
    if (downloads::name_runs_code(name)) return true;
    std::vector<std::string> types;
    if (WebKitURIResponse* response = webkit_download_get_response(download)) {
        if (const char* type = webkit_uri_response_get_mime_type(response))
            types.emplace_back(type);
    }
    const auto head = downloads::inert_file_head(path, kSniffedBytes);
    if (!head) return true;
    // The name alone, then the bytes alone: given both, the database would let the name win.
    GCharPtr by_name(g_content_type_guess(name.c_str(), nullptr, 0, nullptr));
    GCharPtr by_bytes(g_content_type_guess(nullptr, head->data(), head->size(), nullptr));
    for (const GCharPtr* type : {&by_name, &by_bytes}) {
        if (!*type) continue;
        GCharPtr mime(g_content_type_get_mime_type(type->get()));
        if (mime) types.emplace_back(mime.get());
        // The database's own word for programs and scripts ("can be executable" would count
        // every text file).
        if (g_content_type_is_a(type->get(), "application/x-executable")) return true;
    }
    return std::any_of(types.begin(), types.end(), [](const std::string& type) {
        return downloads::content_type_runs_code(type);
    });
}

// --- One download ---

void fail_notice(Transfer& transfer) {
    if (!transfer.notice) return;
    const std::string what = transfer.name.empty() ? "the file" : in_quotes(transfer.name);
    set_buttons(*transfer.notice, {});
    set_notice_text(*transfer.notice, transfer.cancelled ? GTK_MESSAGE_INFO : GTK_MESSAGE_ERROR,
                    transfer.cancelled ? "Cancelled: " + what + " was not saved"
                                       : "Could not save " + what + ": " + transfer.error);
    settle_notice(*transfer.notice);
}

void show_saved(Transfer& transfer, const std::string& saved) {
    Notice* notice = transfer.notice;
    if (!notice) return;
    notice->path = transfer.folder + "/" + saved;
    const bool code = saved_file_runs_code(notice->path, saved, transfer.download.get());
    gtk_widget_set_visible(notice->warning, code);
    if (code) {
        set_buttons(*notice, {notice->show_in_folder});
    } else {
        set_buttons(*notice, {notice->open, notice->show_in_folder});
    }
    GCharPtr folder_name(g_filename_display_basename(transfer.folder.c_str()));
    set_notice_text(*notice, code ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO,
                    "Saved " + in_quotes(saved) + " in " + in_quotes(folder_name.get()));
    settle_notice(*notice);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
    return call_without_unwinding([&]() -> gboolean {
        auto* transfer = static_cast<Transfer*>(data);
        transfer->name = downloads::safe_file_name(suggested ? suggested : "");
        transfer->folder = current_download_folder();
        WebKitWebView* view = webkit_download_get_web_view(download);
        if (const WebviewBinding* binding = binding_of(view)) {
            transfer->notice = make_notice(view, binding->window_label, site_of(download));
            if (transfer->notice) {
                transfer->notice->transfer = transfer;
                set_buttons(*transfer->notice, {transfer->notice->cancel});
                set_notice_text(*transfer->notice, GTK_MESSAGE_INFO,
                                "Downloading " + in_quotes(transfer->name) + "…");
            }
        }
        Status folder = downloads::ensure_folder(transfer->folder);
        auto part =
            folder ? downloads::PartFile::create(transfer->folder, transfer->name, kWriterSuffix)
                   : Result<downloads::PartFile>(folder.take_error());
        if (!part) {
            transfer->error = part.error().message;
            webkit_download_cancel(download);
            return TRUE;
        }
        transfer->part.emplace(std::move(*part));
        running_parts().insert(&*transfer->part);
        GCharPtr uri(g_filename_to_uri(transfer->part->data_path().c_str(), nullptr, nullptr));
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

void on_finished(WebKitDownload*, gpointer data) {
    call_without_unwinding([&] {
        std::unique_ptr<Transfer> transfer(static_cast<Transfer*>(data));
        transfer->signals.clear();
        if (!transfer->failed && transfer->part) {
            auto saved = transfer->part->publish(transfer->folder, transfer->name);
            if (saved) {
                remove_part(*transfer);
                show_saved(*transfer, *saved);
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
            connect_for_life(download, "decide-destination", G_CALLBACK(on_decide_no_destination));
            webkit_download_cancel(download);
            return;
        }
        auto* transfer = new Transfer;
        transfer->download = add_ref(download);
        for (const auto& [signal, handler] :
             {std::pair{"decide-destination", G_CALLBACK(on_decide_destination)},
              std::pair{"notify::estimated-progress", G_CALLBACK(on_progress)},
              std::pair{"failed", G_CALLBACK(on_failed)},
              std::pair{"finished", G_CALLBACK(on_finished)}}) {
            transfer->signals.push_back(connect_signal(download, signal, handler, transfer));
        }
    });
}

}  // namespace

void handle_downloads(WebKitWebContext* context) {
    connect_for_life(context, "download-started", G_CALLBACK(on_download_started));
    sweep_stale_parts_once();
}

void watch_downloads(WebKitWebView* view) {
    keep_as_data(view, kWatchKey, std::make_unique<Watch>());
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
    if (!downloads::saves_response(
            webkit_uri_response_get_status_code(response), is_attachment(response),
            webkit_response_policy_decision_is_mime_type_supported(response_decision))) {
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
    for (downloads::PartFile* part : running_parts()) part->discard();
    running_parts().clear();
}

}  // namespace tc::gtk
