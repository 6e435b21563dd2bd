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

// Uses a fixed 20-character invoke key and a stub invoke script; the given settings are written
// into the context's plugin entries before the manager is built, so registration reads them.
std::shared_ptr<ShellManager> test_manager(PluginList plugins = {},
                                           PluginSettingsMap settings = {}) {
    ShellStateParts parts;
    parts.plugins = std::move(plugins);
    parts.invokeKey = "01234567890123456789";
    parts.invokeScript = "/* invoke */";
    Context context = generated_context(EmbeddedAssets{});
    for (auto& [name, value] : settings) context.appConfig.plugins[name] = std::move(value);
    return make_shell_manager(std::move(parts), std::move(context));
}

// Uses an empty runtime context, with no window layer or loop proxy, so only store and state
// operations are exercised.
ShellAppHandle test_handle(std::shared_ptr<ShellManager> manager) {
    return ShellAppHandle(RuntimeContext{}, std::move(manager),
                          std::make_shared<MainThreadRecord>(0));
}

std::unique_ptr<CommandGroup> group(std::string name) {
    return std::make_unique<CommandGroup>(std::move(name));
}

std::vector<std::string> store_names(ShellManager& manager) {
    std::vector<std::string> names;
    for (auto& plugin : manager.plugins()) names.push_back(plugin->name());
    return names;
}

TEST(ShellManager, StartsEmptyWithTheBuildersPluginsAndFixedValues) {
    PluginList plugins;
    plugins.push_back(group("updater"));
    auto manager = test_manager(std::move(plugins));
    EXPECT_EQ(store_names(*manager), std::vector<std::string>{"updater"});
    EXPECT_TRUE(manager->windows().empty());
    EXPECT_TRUE(manager->webviews().empty());
    EXPECT_TRUE(manager->menus().empty());
    EXPECT_FALSE(manager->app_menu());
    // No menu is filed: no key press is taken.
    EXPECT_FALSE(manager->accelerator_handler()(AcceleratorKey{"main", 'q', kModifierControl}));
    EXPECT_EQ(unwrap(manager->resources()->lock())->size(), 0u);
    EXPECT_TRUE(manager->state_store().empty());
    EXPECT_FALSE(manager->app_url_override().has_value());
    EXPECT_FALSE(manager->restart_on_exit());
    EXPECT_FALSE(manager->app_icon().has_value());
    EXPECT_EQ(manager->invoke_key(), "01234567890123456789");
    // next_event_id hands out the current value and then advances: 0, then 1.
    EXPECT_EQ(manager->listeners().next_event_id(), 0u);
    EXPECT_EQ(manager->listeners().next_event_id(), 1u);
    EXPECT_EQ(std::string(kListenersFunctionName).size(), 43u);
    EXPECT_EQ(std::string(kListenersObjectName).size(), 41u);
}

// Worked order: updater, path, event, then a second updater removes the first and appends it,
// giving path, event, updater.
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
    // typed_setup reads the raw settings with read_empty_settings and only then calls the lambda
    // with the parsed value.
    g->set_setup(CommandGroup::typed_setup<EmptySettings>(
        read_empty_settings, [&](const GroupHandle& app, const PluginApi& api, EmptySettings) {
            ++setups;
            EXPECT_EQ(api.name, "menu");
            // No settings entry for "menu" was given, so the raw config the set-up sees is null.
            EXPECT_TRUE(api.raw_config->is_null());
            app.manage_state(42);
            return ok_status();
        }));
    CommandGroup* raw = g.get();
    ASSERT_TRUE(register_plugin(handle, std::move(g)).ok());
    // register_plugin already initializes the group, so its set-up has run once by now.
    ASSERT_TRUE(raw->initialized());
    // A second initialization passes without running the set-up again; has_setup turns false once
    // the set-up is used up.
    ASSERT_TRUE(initialize_plugin(*raw, handle, manager->app_config().plugins).ok());
    EXPECT_EQ(setups, 1);
    EXPECT_FALSE(raw->has_setup());
    EXPECT_EQ(*handle.state<int>(), 42);
    // manage_state refuses a second value of a type already stored and returns false; the first
    // value, 42, stays.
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
        auto manager = test_manager({}, {{"path", c.settings}});
        auto g = group("path");
        // Without a set-up the group never reads its settings, so even an object entry succeeds.
        if (c.with_setup) {
            g->set_setup(CommandGroup::typed_setup<EmptySettings>(
                read_empty_settings,
                [](const GroupHandle&, const PluginApi&, EmptySettings) { return ok_status(); }));
        }
        auto status = register_plugin(test_handle(manager), std::move(g));
        if (c.error.empty()) {
            EXPECT_TRUE(status.ok()) << c.settings.dump();
            EXPECT_EQ(store_names(*manager).size(), 1u);
        } else {
            ASSERT_FALSE(status.ok()) << c.settings.dump();
            EXPECT_EQ(status.error().message, c.error);
            // rfind with position 0 matches only at the start, so this checks the debug form's
            // prefix.
            EXPECT_EQ(status.error().debug().rfind("PluginInitialization(\"path\", ", 0), 0u);
            // A group whose initialization fails is not kept in the store.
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
    // A fresh registry hands out 0 first, which the map below expects.
    listener.id = registry.next_event_id();
    listener.target = EventTarget{EventTarget::Kind::Window, "main"};
    listener.window_label = "main";
    listener.webview_label = "main";
    listener.handler_id = 7;
    registry.add_page_listener(listener);
    EXPECT_TRUE(registry.window_has_page_listener(event, "main"));
    EXPECT_FALSE(registry.window_has_page_listener(event, "other"));
    EXPECT_EQ(
        registry.page_listeners_hearing(event, EventTarget{EventTarget::Kind::Window, "main"}),
        (std::map<std::string, std::vector<EventId>>{{"main", {0}}}));
    // Dropping the web view drops the listeners of its page, so the close veto lifts.
    registry.remove_webview("main");
    EXPECT_FALSE(registry.window_has_page_listener(event, "main"));
}

TEST(ListenerRegistry, EachTargetHearsWhatItCovers) {
    using K = EventTarget::Kind;
    // Each case pairs a listener's target with an emitted one; hears is judged from the listener's
    // side.
    const EventTarget any{K::Any, ""}, app{K::App, ""};
    const EventTarget any_main{K::AnyLabel, "main"}, window_main{K::Window, "main"};
    const EventTarget webview_main{K::Webview, "main"}, both_main{K::WebviewWindow, "main"};
    const EventTarget any_other{K::AnyLabel, "other"}, window_other{K::Window, "other"};
    static const struct {
        const EventTarget& listener;
        const EventTarget& emitted;
        bool hears;
    } cases[] = {
        // A listener for Any hears every event; an event for Any reaches every listener.
        {any, app, true},
        {any, window_other, true},
        {app, any, true},
        {webview_main, any, true},
        // App only by itself.
        {app, app, true},
        {app, any_main, false},
        {app, window_main, false},
        {any_main, app, false},
        // Equal targets; the same label under another kind is another target.
        {window_main, window_main, true},
        {webview_main, webview_main, true},
        {both_main, both_main, true},
        {window_main, webview_main, false},
        {webview_main, window_main, false},
        {both_main, window_main, false},
        {window_main, both_main, false},
        {window_main, window_other, false},
        // An AnyLabel listener hears every target of its label.
        {any_main, window_main, true},
        {any_main, webview_main, true},
        {any_main, both_main, true},
        {any_main, any_main, true},
        {any_main, window_other, false},
        // An event for AnyLabel reaches every listener of that label.
        {window_main, any_main, true},
        {webview_main, any_main, true},
        {both_main, any_main, true},
        {window_other, any_main, false},
        {any_other, any_main, false},
        {window_other, any_other, true},
    };
    // The failure message prints the kinds as integers with their labels, to show which pair
    // failed.
    for (const auto& c : cases) {
        EXPECT_EQ(c.listener.hears(c.emitted), c.hears)
            << int(c.listener.kind) << c.listener.label << " <- " << int(c.emitted.kind)
            << c.emitted.label;
    }
}

TEST(ListenerRegistry, DeliveryGoesToTheListenersPagesByTarget) {
    using K = EventTarget::Kind;
    ListenerRegistry registry;
    // Both window and web view labels are set to the given page label; ids come from next_event_id
    // in add order.
    auto add = [&](const std::string& event, EventTarget target, const std::string& webview) {
        EventId id = registry.next_event_id();
        registry.add_page_listener(
            PageListener{event, id, std::move(target), webview, webview, 1, 1});
        return id;
    };
    const EventId app = add("e", {K::App, ""}, "main");
    const EventId webview = add("e", {K::Webview, "main"}, "main");
    const EventId elsewhere = add("e", {K::Window, "main"}, "panel");
    add("other-event", {K::Any, ""}, "main");
    using Hearing = std::map<std::string, std::vector<EventId>>;
    // A default-built target reaches every "e" listener; the result is grouped by page label, with
    // ids in add order.
    EXPECT_EQ(registry.page_listeners_hearing("e", EventTarget{}),
              (Hearing{{"main", {app, webview}}, {"panel", {elsewhere}}}));
    // An App event reaches only the App listener; the Webview main listener does not hear it.
    EXPECT_EQ(registry.page_listeners_hearing("e", EventTarget{K::App, ""}),
              (Hearing{{"main", {app}}}));
    // AnyLabel main reaches the Webview main listener and the Window main listener that sits on
    // the panel page, but not the App one.
    EXPECT_EQ(registry.page_listeners_hearing("e", EventTarget{K::AnyLabel, "main"}),
              (Hearing{{"main", {webview}}, {"panel", {elsewhere}}}));
    // No listener targets the panel window, even though one lives on the panel page.
    EXPECT_TRUE(registry.page_listeners_hearing("e", EventTarget{K::Window, "panel"}).empty());
    // The close veto counts the listeners of the window's own pages that hear its event.
    EXPECT_FALSE(registry.window_has_page_listener("e", "main"));
    // The panel page's only listener targets window main, so panel has no veto.
    EXPECT_FALSE(registry.window_has_page_listener("e", "panel"));
    // An AnyLabel panel listener on panel's own page hears panel's events, which turns the veto
    // on.
    add("e", {K::AnyLabel, "panel"}, "panel");
    EXPECT_TRUE(registry.window_has_page_listener("e", "panel"));
}

TEST(ListenerRegistry, ScriptsCarryNamesAsLiteralsOnly) {
    // The name tries to close the string literal and carries a raw line-separator sequence; the
    // payload carries another.
    const std::string hostile = "x\"); alert(1); (\"\xE2\x80\xA8";
    const std::string script =
        ListenerRegistry::emit_script(hostile, {3}, JsonValue("\xE2\x80\xA9"));
    EXPECT_EQ(script.find("x\"); alert"), std::string::npos);
    // The quote must come out escaped, so the name stays inside its literal.
    EXPECT_NE(script.find("\\\"); alert(1); (\\\""), std::string::npos);
    EXPECT_EQ(script.find("\xE2\x80\xA8"), std::string::npos);
    EXPECT_EQ(script.find("\xE2\x80\xA9"), std::string::npos);
    EXPECT_NE(script.find("\\u2028"), std::string::npos);
}

// Appends each finished response to a vector owned by the caller, which must outlive the sink.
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
        // Copies share one finish: the first respond wins and later ones, on any copy, return
        // false.
        IpcResponder copy = responder;
        EXPECT_TRUE(copy.respond(IpcResponse{}));
        EXPECT_FALSE(responder.respond(IpcResponse{}));
    }
    ASSERT_EQ(finished.size(), 1u);
    // The default-built IpcResponse finishes with status 200.
    EXPECT_EQ(finished[0].status, 200);

    finished.clear();
    { IpcResponder dropped(std::make_unique<RecordingSink>(finished)); }
    // A responder dropped without an answer still finishes once, with kDroppedStatus.
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].status, IpcResponder::kDroppedStatus);

    // Racing answers from several threads: still one finish.
    finished.clear();
    {
        IpcResponder shared(std::make_unique<RecordingSink>(finished));
        std::vector<std::thread> threads;
        std::atomic<int> wins{0};
        // Eight threads race on one responder; the atomic counter shows exactly one respond
        // returns true.
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&] { wins += shared.respond(IpcResponse{}) ? 1 : 0; });
        }
        for (auto& t : threads) t.join();
        EXPECT_EQ(wins.load(), 1);
    }
    EXPECT_EQ(finished.size(), 1u);
}

std::string header_of(const IpcResponse& response, const std::string& name) {
    const std::string* value = find_header(response.headers, name);
    // "(absent)" marks a missing header, so comparisons need no separate null check.
    return value ? *value : "(absent)";
}

TEST(IpcResponder, AddsTheCorsHeadersOfTheRequestsOriginToEveryAnswer) {
    const std::string origin = "http://127.0.0.1:8123";
    std::vector<IpcResponse> finished;
    {
        IpcResponse answer;
        answer.headers.emplace_back("Shell-Response", "ok");
        // Three responders: answered with an origin, dropped with an origin, and answered with
        // none.
        IpcResponder(std::make_unique<RecordingSink>(finished), origin).respond(answer);
    }
    { IpcResponder dropped(std::make_unique<RecordingSink>(finished), origin); }
    { IpcResponder(std::make_unique<RecordingSink>(finished)).respond(IpcResponse{}); }
    ASSERT_EQ(finished.size(), 3u);
    // Both responders that have an origin add the CORS headers, including a dropped one, and
    // Expose-Headers names the answer's own header.
    for (int i : {0, 1}) {
        EXPECT_EQ(header_of(finished[i], "Access-Control-Allow-Origin"), origin) << i;
        EXPECT_EQ(header_of(finished[i], "Access-Control-Expose-Headers"), "Shell-Response") << i;
    }
    // The responder's headers are added after the answer's own, not in front of them.
    EXPECT_EQ(finished[0].headers.front().first, "Shell-Response") << "the answer's own first";
    EXPECT_EQ(finished[1].status, IpcResponder::kDroppedStatus);
    // With no origin no CORS header is added.
    EXPECT_EQ(header_of(finished[2], "Access-Control-Allow-Origin"), "(absent)");
}

TEST(LoopQueue, OneWakeUpPerSendAndNothingAfterClose) {
    std::atomic<int> wakes{0};
    auto queue = std::make_shared<LoopQueue>([&] { ++wakes; });
    EventLoopProxy proxy(queue);
    std::vector<std::thread> senders;
    for (int i = 0; i < 4; ++i) {
        senders.emplace_back([&] {
            // Four threads send 100 messages each, 400 in all.
            for (int j = 0; j < 100; ++j) proxy.send(LoopMessage(QuitLoop{}));
        });
    }
    for (auto& t : senders) t.join();
    // One wake-up per send: 400 wake-ups for 400 messages.
    EXPECT_EQ(wakes.load(), 400);
    EXPECT_EQ(queue->size(), 400u);
    queue->close();
    // After close, send returns false and calls the waker no more.
    EXPECT_FALSE(proxy.send(LoopMessage(QuitLoop{})));
    EXPECT_EQ(wakes.load(), 400);
    // Close also leaves pop empty, though 400 messages were queued before it.
    EXPECT_FALSE(queue->pop().has_value());
}

}  // namespace
}  // namespace tc
