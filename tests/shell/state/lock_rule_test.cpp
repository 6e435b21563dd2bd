// Code of other modules that the shell calls while it walks its tables (services' hooks and
// set-ups, menus' accelerators, resources' clean-up, the loop's waker) runs after the table's
// lock is let go: one that takes the same lock again completes instead of waiting on itself.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "config/context.h"
#include "shell/app.h"
#include "shell/bridge/channel.h"
#include "shell/state/plugin_store.h"
#include "shell/state/shell_manager.h"
#include "tests/common/stub_window_layer.h"

namespace tc {
namespace {

// Runs `work` on a thread of its own and waits for it generously. A thread that waits on a
// lock it holds never comes back and cannot be joined, nor the shell it uses released: the
// process then ends with a report, which fails the test.
void expect_completes(const char* what, std::function<void()> work) {
    std::packaged_task<void()> task(std::move(work));
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        std::fprintf(stderr, "%s did not complete: a lock is taken twice on one thread\n", what);
        std::fflush(stderr);
        std::_Exit(1);
    }
    runner.join();
    done.get();
}

// Keeps the web view attributes of the windows the shell makes, so that the test can play
// the web view's navigation and page-load reports.
class CapturingLayer : public testing::StubWindowLayer {
public:
    Status create_window(const WindowAttributes&, const WebviewAttributes& attributes) override {
        webviews.push_back(attributes);
        return ok_status();
    }
    std::vector<WebviewAttributes> webviews;
};

struct Shell {
    std::shared_ptr<CapturingLayer> layer = std::make_shared<CapturingLayer>();
    std::shared_ptr<ShellManager> manager =
        make_shell_manager(ShellStateParts{}, generated_context(EmbeddedAssets{}));
    ShellAppHandle app{runtime(), manager, std::make_shared<MainThreadRecord>(0)};

    RuntimeContext runtime() const {
        RuntimeContext context;
        context.proxy = EventLoopProxy(std::make_shared<LoopQueue>([] {}));
        context.windows = layer;
        return context;
    }
    void create_window(const std::string& label) {
        WindowConfig config;
        config.label = label;
        Status made = create_window_from_config(app, config);
        ASSERT_TRUE(made.ok()) << made.error().message;
    }
};

// A service that looks up the plugin store from every hook, and registers a companion from
// its set-up, as a service that works with another would.
class StoreReadingService : public Plugin {
public:
    StoreReadingService(std::string name, const ShellAppHandle& app)
        : m_name(std::move(name)), m_app(app), m_manager(app.manager()) {}

    const std::string& name() const override { return m_name; }
    Status initialize(const GroupHandle&, const JsonValue&) override {
        // Not in the store yet: the set-up only looks.
        m_manager.find_plugin(m_name);
        if (m_name == "reader") {
            TC_TRY(
                register_plugin(m_app, std::make_unique<StoreReadingService>("companion", m_app)));
        }
        return ok_status();
    }
    std::optional<PageScript> page_script() const override {
        look();
        return std::nullopt;
    }
    void window_created(Window&) override { look(); }
    void webview_created(Webview&) override { look(); }
    bool on_navigation(Webview&, const std::string&) override {
        look();
        return true;
    }
    void on_page_load(Webview&, const PageLoadEvent&) override { look(); }
    bool handle_command(const GroupHandle&, Invoke&) override { return false; }

    mutable int looks = 0;

private:
    void look() const {
        EXPECT_EQ(m_manager.find_plugin(m_name).get(), this);
        ++looks;
    }
    std::string m_name;
    const ShellAppHandle& m_app;
    ShellManager& m_manager;
};

TEST(LockRule, ServicesMayReachThePluginStoreFromTheirHooks) {
    Shell shell;
    auto owned = std::make_unique<StoreReadingService>("reader", shell.app);
    StoreReadingService* reader = owned.get();
    Status registered = ok_status();
    expect_completes("registration",
                     [&] { registered = register_plugin(shell.app, std::move(owned)); });
    ASSERT_TRUE(registered.ok()) << registered.error().message;
    std::vector<std::string> names;
    for (const auto& plugin : shell.manager->plugins()) names.push_back(plugin->name());
    EXPECT_EQ(names, (std::vector<std::string>{"companion", "reader"}));

    expect_completes("window creation", [&] { shell.create_window("main"); });
    ASSERT_EQ(shell.layer->webviews.size(), 1u);
    const WebviewAttributes& webview = shell.layer->webviews[0];
    bool allowed = false;
    expect_completes("navigation",
                     [&] { allowed = webview.on_navigation("https://example.test/next"); });
    EXPECT_TRUE(allowed);
    expect_completes("page load", [&] {
        webview.on_page_load(
            PageLoadEvent{PageLoadEvent::Stage::Finished, "https://example.test/next"});
    });
    // page_script, window_created, webview_created, on_navigation, on_page_load.
    EXPECT_EQ(reader->looks, 5);
}

// A menu that files another menu from its accelerator's action and, once armed, from its
// release, where it also empties the app menu slot; its group may call it gone.
class RegistryTouchingMenu final : public Menu {
public:
    RegistryTouchingMenu(std::string id, ShellManager& manager)
        : m_id(std::move(id)), m_manager(manager) {}
    ~RegistryTouchingMenu() override {
        if (!armed) return;
        std::vector<std::shared_ptr<Menu>> left =
            m_manager.file_menu(std::make_shared<RegistryTouchingMenu>(m_id + "-after", m_manager));
        std::shared_ptr<Menu> replaced = m_manager.exchange_app_menu(nullptr);
    }
    const std::string& id() const override { return m_id; }
    bool translate_accelerator(const AcceleratorKey&) override {
        std::vector<std::shared_ptr<Menu>> left =
            m_manager.file_menu(std::make_shared<RegistryTouchingMenu>("by-action", m_manager));
        return true;
    }
    bool expired() const override { return gone; }

    bool armed = false;
    bool gone = false;

private:
    std::string m_id;
    ShellManager& m_manager;
};

// Files `id` with a menu that acts on its release.
std::vector<std::shared_ptr<Menu>> file_armed(ShellManager& manager, const std::string& id) {
    auto menu = std::make_shared<RegistryTouchingMenu>(id, manager);
    menu->armed = true;
    return manager.file_menu(std::move(menu));
}

std::vector<std::string> filed_ids(ShellManager& manager) {
    std::vector<std::string> ids;
    for (const auto& menu : manager.menus()) ids.push_back(menu->id());
    return ids;
}

// Menus act and go after the registry's and the app menu slot's locks are let go: an
// accelerator's action, a replaced or pruned menu's release and a replaced app menu's release
// may all file menus again.
TEST(LockRule, MenusMayReachTheRegistryFromTheirActionsAndTheirRelease) {
    Shell shell;
    ShellManager& manager = *shell.manager;
    const MessageHook handler = manager.accelerator_handler();
    std::vector<std::shared_ptr<Menu>> left;
    expect_completes("a filing", [&] { left = file_armed(manager, "menu"); });
    EXPECT_TRUE(left.empty());
    bool taken = false;
    expect_completes("an accelerator", [&] { taken = handler({"main", 'q', kModifierControl}); });
    EXPECT_TRUE(taken);
    EXPECT_EQ(filed_ids(manager), (std::vector<std::string>{"by-action", "menu"}));

    // The replaced menu comes back to the caller, whose release files "menu-after".
    expect_completes("a replacement", [&] {
        left = manager.file_menu(std::make_shared<RegistryTouchingMenu>("menu", manager));
        ASSERT_EQ(left.size(), 1u);
        left.clear();
    });
    EXPECT_EQ(filed_ids(manager), (std::vector<std::string>{"by-action", "menu", "menu-after"}));

    // A menu that is gone leaves at the next filing, released by the caller too.
    auto gone = std::static_pointer_cast<RegistryTouchingMenu>(manager.menus()[0]);
    gone->armed = true;
    gone->gone = true;
    gone.reset();
    expect_completes("a pruning filing", [&] {
        left = manager.file_menu(std::make_shared<RegistryTouchingMenu>("next", manager));
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0]->id(), "by-action");
        left.clear();
    });
    EXPECT_EQ(filed_ids(manager),
              (std::vector<std::string>{"by-action-after", "menu", "menu-after", "next"}));

    // The app menu it replaces goes after the slot's lock; its release empties the slot.
    auto app = std::make_shared<RegistryTouchingMenu>("app", manager);
    app->armed = true;
    EXPECT_FALSE(manager.exchange_app_menu(std::move(app)));
    expect_completes("an app menu exchange", [&] {
        std::shared_ptr<Menu> replaced =
            manager.exchange_app_menu(std::make_shared<RegistryTouchingMenu>("app2", manager));
        ASSERT_TRUE(replaced);
        replaced.reset();
    });
    EXPECT_FALSE(manager.app_menu()) << "emptied by the replaced menu's release";
    EXPECT_EQ(filed_ids(manager), (std::vector<std::string>{"app-after", "by-action-after", "menu",
                                                            "menu-after", "next"}));
}

// A channel queues its page delivery after its own lock: the loop's waker, which the queue
// calls, may send to the same channel, and that message rides along with the delivery.
TEST(LockRule, TheLoopsWakerMaySendToAChannel) {
    Shell shell;
    shell.create_window("main");
    auto webview = find_webview(*shell.manager, WebviewLabel{"main"});
    ChannelOwner owner{"main", webview->commit_document("https://example.test/").id};
    std::optional<PageChannel> channel;
    int wakes = 0;
    auto queue = std::make_shared<LoopQueue>([&] {
        if (wakes++ == 0) channel->send(JsonValue("from the waker"));
    });
    RuntimeContext runtime = shell.runtime();
    runtime.proxy = EventLoopProxy(queue);
    ShellAppHandle app(runtime, shell.manager, std::make_shared<MainThreadRecord>(0));
    channel.emplace(GroupHandle(app), owner, 7);
    expect_completes("a send", [&] { channel->send(JsonValue("first")); });
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(queue->size(), 1u) << "one delivery carries both messages";
    // As the loop does when it ends: the queued delivery holds the channel, which holds the queue.
    queue->close();
}

// A resource whose clean-up runs `on_release`.
class Releaser : public Resource {
public:
    explicit Releaser(std::function<void()> on_release) : m_on_release(std::move(on_release)) {}
    ~Releaser() override { m_on_release(); }

private:
    std::function<void()> m_on_release;
};

TEST(LockRule, ResourcesMayReachTheShellsTablesWhenReleased) {
    Shell shell;
    ShellManager& manager = *shell.manager;
    shell.create_window("main");
    shell.create_window("second");
    int released = 0;
    auto add = [&](const SharedResourceTable& table, std::function<void()> look) {
        unwrap(table->lock())->add(std::make_shared<Releaser>([&released, look = std::move(look)] {
            look();
            ++released;
        }));
    };

    // A closed window goes with its resources and its web view's.
    auto main_window = find_window(manager, WindowLabel{"main"});
    auto main_webview = find_webview(manager, WebviewLabel{"main"});
    add(main_window->resources(), [&] { EXPECT_FALSE(find_window(manager, WindowLabel{"main"})); });
    add(main_webview->resources(),
        [&] { EXPECT_FALSE(find_webview(manager, WebviewLabel{"main"})); });
    main_window.reset();
    main_webview.reset();
    expect_completes("forgetting a window", [&] { manager.forget_window("main"); });
    EXPECT_EQ(released, 2);

    // The exit clean-up empties every table; a resource may look at the table it left.
    Mutex<ResourceTable>* app_table = manager.resources().get();
    Mutex<ResourceTable>* window_table =
        find_window(manager, WindowLabel{"second"})->resources().get();
    Mutex<ResourceTable>* webview_table =
        find_webview(manager, WebviewLabel{"second"})->resources().get();
    add(manager.resources(), [app_table] { EXPECT_EQ(unwrap(app_table->lock())->size(), 0u); });
    add(find_window(manager, WindowLabel{"second"})->resources(),
        [window_table] { EXPECT_EQ(unwrap(window_table->lock())->size(), 0u); });
    add(find_webview(manager, WebviewLabel{"second"})->resources(),
        [webview_table] { EXPECT_EQ(unwrap(webview_table->lock())->size(), 0u); });
    expect_completes("exit clean-up", [&] { pre_exit_cleanup(shell.app); });
    EXPECT_EQ(released, 5);
}

}  // namespace
}  // namespace tc
