// What the GTK layer hands to GLib goes no later than its owner: a window or a menu item that
// outlives the event loop calls back into nothing. Real GTK and WebKitGTK on the test display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/loop/native_menu.h"
#include "shell/loop/window_layer.h"

namespace tc {
namespace {

class GtkLifetimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The web view's data goes below a folder of this test, never the user's.
        m_data = std::filesystem::temp_directory_path() /
                 ("tc-gtk-lifetime-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_data);
        ::setenv("XDG_DATA_HOME", m_data.c_str(), 1);
        auto created = create_event_loop(EventLoopAttributes{}, MessageHook{});
        ASSERT_TRUE(created.ok()) << created.error().message;
        m_created = std::move(*created);
        WindowAttributes window;
        window.label = "main";
        window.title = "lifetime";
        WebviewAttributes webview;
        webview.label = "main";
        webview.url = "about:blank";
        webview.data_directory_name = "lifetime";
        ASSERT_TRUE(m_created.loop->window_layer()->create_window(window, webview).ok());
    }

    void TearDown() override {
        for (GtkWindow* window : toplevels()) gtk_widget_destroy(GTK_WIDGET(window));
        std::error_code ignored;
        std::filesystem::remove_all(m_data, ignored);
    }

    // Drops the loop (its last owner); what GTK holds stays.
    void drop_loop() {
        m_created = CreatedEventLoop{};
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }

    static std::vector<GtkWindow*> toplevels() {
        std::vector<GtkWindow*> windows;
        GList* list = gtk_window_list_toplevels();
        for (GList* it = list; it; it = it->next) {
            if (gtk_widget_get_visible(GTK_WIDGET(it->data)))
                windows.push_back(GTK_WINDOW(it->data));
        }
        g_list_free(list);
        return windows;
    }

    std::filesystem::path m_data;
    CreatedEventLoop m_created;
};

TEST_F(GtkLifetimeTest, AMenuItemShownPastTheLoopNeitherReachesThePageNorTheGoneMenus) {
    NativeMenus* menus = m_created.loop->window_layer()->menus();
    ASSERT_NE(menus, nullptr);
    int activations = 0;
    NativeItemOptions bar_options;
    bar_options.kind = MenuItemKind::Menu;
    NativeItemOptions item_options;
    item_options.id = "kept";
    item_options.text = "Kept";
    item_options.on_activate = [&activations](const std::string&) { ++activations; };
    std::shared_ptr<NativeMenuItem> bar = menus->make_item(bar_options);
    std::shared_ptr<NativeMenuItem> item = menus->make_item(item_options);
    bar->insert(0, item);
    ASSERT_TRUE(menus->set_window_bar("main", bar).ok());

    const auto windows = toplevels();
    ASSERT_EQ(windows.size(), 1u);
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(windows[0]));
    GList* rows = gtk_container_get_children(GTK_CONTAINER(box));
    GtkWidget* shown_bar = GTK_WIDGET(rows->data);
    g_list_free(rows);
    GList* entries = gtk_container_get_children(GTK_CONTAINER(shown_bar));
    ASSERT_NE(entries, nullptr);
    GtkWidget* shown_item = GTK_WIDGET(entries->data);
    g_list_free(entries);
    EXPECT_STREQ(gtk_widget_get_name(shown_item), "kept");

    // While the loop lives, a click reaches the page.
    gtk_menu_item_activate(GTK_MENU_ITEM(shown_item));
    EXPECT_EQ(activations, 1);

    // The page still holds its items and the window still shows them; the loop is gone.
    drop_loop();
    gtk_menu_item_activate(GTK_MENU_ITEM(shown_item));
    item->set_text("Renamed");
    bar->remove(0);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(activations, 1);
}

// The first item of the menu bar shown in the only window.
GtkWidget* first_bar_item(GtkWindow* window) {
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(window));
    GList* rows = gtk_container_get_children(GTK_CONTAINER(box));
    GtkWidget* shown_bar = rows && GTK_IS_MENU_BAR(rows->data) ? GTK_WIDGET(rows->data) : nullptr;
    g_list_free(rows);
    if (!shown_bar) return nullptr;
    GList* entries = gtk_container_get_children(GTK_CONTAINER(shown_bar));
    GtkWidget* item = entries ? GTK_WIDGET(entries->data) : nullptr;
    g_list_free(entries);
    return item;
}

// A bar replaced takes its widgets with it: an item shown in both bars goes on changing the
// widget still shown, and that one still reaches the page with its window's label.
TEST_F(GtkLifetimeTest, AMenuItemForgetsTheWidgetsOfAReplacedBar) {
    NativeMenus* menus = m_created.loop->window_layer()->menus();
    ASSERT_NE(menus, nullptr);
    std::vector<std::string> activated;
    NativeItemOptions bar_options;
    bar_options.kind = MenuItemKind::Menu;
    NativeItemOptions item_options;
    item_options.id = "kept";
    item_options.text = "Kept";
    item_options.on_activate = [&activated](const std::string& window) {
        activated.push_back(window);
    };
    std::shared_ptr<NativeMenuItem> item = menus->make_item(item_options);
    std::shared_ptr<NativeMenuItem> first = menus->make_item(bar_options);
    std::shared_ptr<NativeMenuItem> second = menus->make_item(bar_options);
    first->insert(0, item);
    second->insert(0, item);
    ASSERT_TRUE(menus->set_window_bar("main", first).ok());
    const auto windows = toplevels();
    ASSERT_EQ(windows.size(), 1u);
    ASSERT_NE(first_bar_item(windows[0]), nullptr);

    ASSERT_TRUE(menus->set_window_bar("main", second).ok());
    item->set_text("Renamed");
    item->set_enabled(false);
    item->set_enabled(true);
    item->set_accelerator(Accelerator{'k', kModifierControl});
    GtkWidget* shown = first_bar_item(windows[0]);
    ASSERT_NE(shown, nullptr);
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(shown)), "Renamed");
    gtk_menu_item_activate(GTK_MENU_ITEM(shown));
    EXPECT_EQ(activated, std::vector<std::string>{"main"});
}

TEST_F(GtkLifetimeTest, AWindowClosedAndDestroyedPastTheLoopCallsBackIntoNothing) {
    drop_loop();
    const auto windows = toplevels();
    ASSERT_EQ(windows.size(), 1u);
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(windows[0]))));
    // Without a handler GTK takes a delete event as a close and destroys the window.
    gtk_main_do_event(event);
    gdk_event_free(event);
    for (GtkWindow* window : toplevels()) gtk_widget_destroy(GTK_WIDGET(window));
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_TRUE(toplevels().empty());
}

}  // namespace
}  // namespace tc
