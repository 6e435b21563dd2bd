// The one probe for the web view runtime and the dialog shown when it is missing.
#include <unistd.h>

#include <string>

#include "runtime/test_hooks.h"
#include "shell/platform/gtk/gtk_loop.h"

namespace tc::gtk {

bool probe_webview_runtime() {
    // Test builds only: lets tests take the missing-runtime road on a machine that has it.
    if (auto simulated = test_hooks::override_value(test_hooks::Override::WebviewRuntimeMissing);
        simulated && !simulated->empty()) {
        return false;
    }
    // The library itself is linked; without its helper processes no web view can start.
    const std::string folder = TC_WEBKIT_HELPER_DIR;
    for (const char* helper : {"WebKitWebProcess", "WebKitNetworkProcess"}) {
        if (access((folder + "/" + helper).c_str(), X_OK) != 0) return false;
    }
    return true;
}

std::string runtime_missing_text() {
    return "Could not find the WebKitGTK web view runtime.\n"
           "\n"
           "Make sure it is installed (Debian package libwebkit2gtk-4.1-0) or download it from "
           "<a href=\"https://webkitgtk.org/\">https://webkitgtk.org/</a>\n"
           "\n"
           "You may have it installed on another user account, but it is not available for this "
           "one.\n";
}

void show_runtime_missing_dialog(const std::string& text) {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_OK, nullptr);
    gtk_window_set_title(GTK_WINDOW(dialog), "Error");
    // The label opens links with the default URI handler and the dialog stays open.
    gtk_message_dialog_set_markup(GTK_MESSAGE_DIALOG(dialog), text.c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

}  // namespace tc::gtk
