// Shell state: the manager's initial tables, the plugin store mechanics, the typed state
// store, the listener registry and the IPC responder's exactly-once finish.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "config/context.h"
#include "shell/app.h"
#include "shell/loop/ipc.h"
#include "shell/state/listener_registry.h"
#include "shell/state/plugin_store.h"
#include "shell/state/shell_manager.h"

namespace tc {
namespace {

std::shared_ptr<ShellManager> test_manager(PluginList plugins = {}) {
    ShellStateParts parts;
    parts.plugins = std::move(plugins);
    parts.invokeKey = "01234567890123456789";
    parts.invokeScript = "/* invoke */";
    return make_shell_manager(std::move(parts), generated_context(EmbeddedAssets{}));
}

ShellAppHandle test_handle(std::shared_ptr<ShellManager> manager) {
    return ShellAppHandle(RuntimeContext{}, std::move(manager), std::make_shared<MainThreadRecord>(0));
}

std::unique_ptr<CommandGroup> group(std::string name) {
    return std::make_unique<CommandGroup>(std::move(name));
}

std::vector<std::string> store_names(ShellManager& manager) {
    std::vector<std::string> names;
    for (auto& plugin : *unwrap(manager.pluginStore.lock())) names.push_back(plugin->name());
    return names;
}

TEST(ShellManager, StartsEmptyWithTheBuildersPluginsAndFixedValues) {
    PluginList plugins;
    plugins.push_back(group("updater"));
    auto manager = test_manager(std::move(plugins));
    EXPECT_EQ(store_names(*manager), std::vector<std::string>{"updater"});
    EXPECT_TRUE(unwrap(manager->windowManager.windowTable.lock())->empty());
    EXPECT_TRUE(unwrap(manager->webviewManager.webviewTable.lock())->empty());
    EXPECT_TRUE(unwrap(manager->menuManager.menuRegistry->lock())->empty());
    EXPECT_FALSE(*unwrap(manager->menuManager.appMenuSlot.lock()));
    EXPECT_EQ(unwrap(manager->resourceTable->lock())->size(), 0u);
    EXPECT_TRUE(manager->stateStore->empty());
    EXPECT_FALSE(manager->appUrlOverride.has_value());
    EXPECT_FALSE(manager->restartOnExit.load());
    EXPECT_FALSE(manager->appIcon.has_value());
    EXPECT_EQ(manager->invokeKey, "01234567890123456789");
    EXPECT_EQ(manager->listenerRegistry->next_event_id(), 0u);
    EXPECT_EQ(manager->listenerRegistry->next_event_id(), 1u);
    EXPECT_EQ(std::string(kListenersFunctionName).size(), 43u);
    EXPECT_EQ(std::string(kListenersObjectName).size(), 41u);
}

TEST(PluginStore, AddPluginReplacesSameNameAndAppends) {
    PluginList list;
    for (const char* name : {"updater", "path", "event"}) add_plugin(list, group(name));
    add_plugin(list, group("updater"));
    std::vector<std::string> names;
    for (auto& plugin : list) names.push_back(plugin->name());
    EXPECT_EQ(names, (std::vector<std::string>{"path", "event", "updater"}));
}

TEST(PluginStore, SetupRunsOnceThoughEveryInitialisationPasses) {
    auto manager = test_manager();
    auto handle = test_handle(manager);
    int setups = 0;
    auto g = group("menu");
    g->set_setup(CommandGroup::typed_setup<EmptySettings>(
        read_empty_settings, [&](const ShellAppHandle& app, const PluginApi& api, EmptySettings) {
            ++setups;
            EXPECT_EQ(api.name, "menu");
            EXPECT_TRUE(api.raw_config->is_null());
            app.manage_state(42);
            return ok_status();
        }));
    CommandGroup* raw = g.get();
    ASSERT_TRUE(register_plugin(handle, std::move(g)).ok());
    ASSERT_TRUE(raw->initialized());
    ASSERT_TRUE(initialize_plugin(*raw, handle, manager->appConfig.plugins).ok());
    EXPECT_EQ(setups, 1);
    EXPECT_FALSE(raw->has_setup());
    EXPECT_EQ(*handle.state<int>(), 42);
    EXPECT_FALSE(handle.manage_state(7));
    EXPECT_EQ(*handle.state<int>(), 42);
    EXPECT_EQ(store_names(*manager), std::vector<std::string>{"menu"});
}

TEST(PluginStore, SettingsOtherThanNullFailWithTheInitializationError) {
    static const struct {
        JsonValue settings;
        bool with_setup;
        std::string error;  // empty: success
    } cases[] = {
        {JsonValue::object(), true,
         "failed to initialize plugin `path`: Error deserializing 'plugins.path' within your "
         "Shell configuration: invalid type: map, expected unit"},
        {JsonValue("x"), true,
         "failed to initialize plugin `path`: Error deserializing 'plugins.path' within your "
         "Shell configuration: invalid type: string \"x\", expected unit"},
        {JsonValue(nullptr), true, ""},
        // A group without a set-up never looks at its settings.
        {JsonValue::object(), false, ""},
    };
    for (const auto& c : cases) {
        auto manager = test_manager();
        manager->appConfig.plugins["path"] = c.settings;
        auto g = group("path");
        if (c.with_setup) {
            g->set_setup(CommandGroup::typed_setup<EmptySettings>(
                read_empty_settings,
                [](const ShellAppHandle&, const PluginApi&, EmptySettings) { return ok_status(); }));
        }
        auto status = register_plugin(test_handle(manager), std::move(g));
        if (c.error.empty()) {
            EXPECT_TRUE(status.ok()) << c.settings.dump();
            EXPECT_EQ(store_names(*manager).size(), 1u);
        } else {
            ASSERT_FALSE(status.ok()) << c.settings.dump();
            EXPECT_EQ(status.error().message, c.error);
            EXPECT_EQ(status.error().debug().rfind("PluginInitialization(\"path\", ", 0), 0u);
            EXPECT_TRUE(store_names(*manager).empty());
        }
        }
}

TEST(ListenerRegistry, CloseVetoFollowsThePagesListeners) {
    ListenerRegistry registry;
    const std::string event = "shell://close-requested";
    EXPECT_FALSE(registry.window_has_page_listener(event, "main"));
    PageListener listener;
    listener.event = event;
    listener.id = registry.next_event_id();
    listener.target = EventTarget{EventTarget::Kind::Window, "main"};
    listener.window_label = "main";
    listener.webview_label = "main";
    listener.handler_id = 7;
    registry.add_page_listener(listener);
    EXPECT_TRUE(registry.window_has_page_listener(event, "main"));
    EXPECT_FALSE(registry.window_has_page_listener(event, "other"));
    EXPECT_EQ(registry.page_listener_ids(event, "main", "main"), std::vector<EventId>{0});
    registry.remove_webview("main");
    EXPECT_FALSE(registry.window_has_page_listener(event, "main"));
}

TEST(ListenerRegistry, ScriptsCarryNamesAsLiteralsOnly) {
    const std::string hostile = "x\"); alert(1); (\"\xE2\x80\xA8";
    const std::string script = ListenerRegistry::emit_script(hostile, {3}, JsonValue("\xE2\x80\xA9"));
    EXPECT_EQ(script.find("x\"); alert"), std::string::npos);
    EXPECT_NE(script.find("\\\"); alert(1); (\\\""), std::string::npos);
    EXPECT_EQ(script.find("\xE2\x80\xA8"), std::string::npos);
    EXPECT_EQ(script.find("\xE2\x80\xA9"), std::string::npos);
    EXPECT_NE(script.find("\\u2028"), std::string::npos);
}

class RecordingSink : public IpcResponseSink {
public:
    explicit RecordingSink(std::vector<IpcResponse>& out) : m_out(out) {}
    void finish(IpcResponse response) override { m_out.push_back(std::move(response)); }

private:
    std::vector<IpcResponse>& m_out;
};

TEST(IpcResponder, FinishesExactlyOnceWhateverHappens) {
    std::vector<IpcResponse> finished;
    {
        IpcResponder responder(std::make_unique<RecordingSink>(finished));
        IpcResponder copy = responder;
        EXPECT_TRUE(copy.respond(IpcResponse{}));
        EXPECT_FALSE(responder.respond(IpcResponse{}));
    }
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].status, 200);

    finished.clear();
    { IpcResponder dropped(std::make_unique<RecordingSink>(finished)); }
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].status, IpcResponder::kDroppedStatus);

    // Racing answers from several threads: still one finish.
    finished.clear();
    {
        IpcResponder shared(std::make_unique<RecordingSink>(finished));
        std::vector<std::thread> threads;
        std::atomic<int> wins{0};
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&] { wins += shared.respond(IpcResponse{}) ? 1 : 0; });
        }
        for (auto& t : threads) t.join();
        EXPECT_EQ(wins.load(), 1);
    }
    EXPECT_EQ(finished.size(), 1u);
}

TEST(LoopQueue, OneWakeUpPerSendAndNothingAfterClose) {
    std::atomic<int> wakes{0};
    auto queue = std::make_shared<LoopQueue>([&] { ++wakes; });
    EventLoopProxy proxy(queue);
    std::vector<std::thread> senders;
    for (int i = 0; i < 4; ++i) {
        senders.emplace_back([&] {
            for (int j = 0; j < 100; ++j) proxy.send(LoopMessage(QuitLoop{}));
        });
    }
    for (auto& t : senders) t.join();
    EXPECT_EQ(wakes.load(), 400);
    EXPECT_EQ(queue->size(), 400u);
    queue->close();
    EXPECT_FALSE(proxy.send(LoopMessage(QuitLoop{})));
    EXPECT_EQ(wakes.load(), 400);
    EXPECT_FALSE(queue->pop().has_value());
}

}  // namespace
}  // namespace tc
