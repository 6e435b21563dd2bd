// Dispatch through the real bridge, without a display: a body runs after the plugin store's
// lock is released, answers through the one resolving place, and the shell, once dropped,
// is gone (no reference cycle keeps it alive).
#include <gtest/gtest.h>

#include <optional>

#include "config/context.h"
#include "config/json_fields.h"
#include "runtime/thread.h"
#include "shell/bridge/bridge.h"
#include "shell/bridge/invoke_request.h"
#include "shell/builder.h"
#include "shell/groups/builtin_groups.h"
#include "shell/groups/command_table.h"
#include "shell/state/app_handle.h"
#include "shell/state/plugin_store.h"
#include "shell/state/shell_manager.h"
#include "tests/common/capturing_sink.h"
#include "tests/common/stub_window_layer.h"
#include "updater/update_service.h"

namespace tc {
namespace {

// Every request built below carries this key, and the manager is built with it; the body-reading
// test swaps it for another value or an empty one to see the call refused unread.
constexpr const char* kKey = "01234567890123456789";

// Only the updater plugin is added here; the built-in groups appear once a test calls
// register_builtin_groups on a handle, and services once it calls initialize_services.
std::shared_ptr<ShellManager> test_manager() {
    ShellStateParts parts;
    parts.plugins.push_back(build_updater_plugin(new_updater_plugin_builder()));
    parts.invokeKey = kKey;
    parts.invokeScript = "/* invoke */";
    return make_shell_manager(std::move(parts), generated_context(EmbeddedAssets{}));
}

// The runtime context is default, so no window layer is present; menu tests build their handle
// through MenuShell instead.
ShellAppHandle test_handle(std::shared_ptr<ShellManager> manager) {
    return ShellAppHandle(RuntimeContext{}, std::move(manager),
                          std::make_shared<MainThreadRecord>(0));
}

using testing::CapturingSink;

// A call from the hosted page over the custom scheme, as the web view layer hands it over.
IpcRequest scheme_request(ShellManager& manager, const std::string& cmd,
                          const std::string& body = "{}") {
    // The command travels percent-encoded in the path, as "plugin%3Aevent%7Clisten" for
    // plugin:event|listen. The Origin is the hosted app's, the callback and error ids are 1 and 2,
    // and both labels name "main".
    IpcRequest request;
    request.method = "POST";
    request.url = "ipc://localhost/" + cmd;
    // The pointer is used unchecked, so the manager's context must have a hosted app URL.
    const Url* hosted = hosted_app_url(manager);
    request.headers = {{"Origin", hosted->origin().serialize()},
                       {"Content-Type", "application/json"},
                       {std::string(kHeaderCallback), "1"},
                       {std::string(kHeaderError), "2"},
                       {std::string(kHeaderInvokeKey), kKey}};
    request.body.assign(body.begin(), body.end());
    request.window_label = "main";
    request.webview_label = "main";
    return request;
}

IpcResponse answer_of(ShellManager& manager, IpcRequest request) {
    auto handler = manager.ipc_handler();
    std::optional<IpcResponse> response;
    // As the web view layer makes it: answers carry the CORS headers of the request's Origin.
    std::optional<std::string> origin;
    // The Origin is copied out before the request is moved into the handler, because the responder
    // needs it to write the answer's Access-Control-Allow-Origin header.
    if (const std::string* header = find_header(request.headers, "Origin")) origin = *header;
    handler->on_scheme_request(
        std::move(request),
        IpcResponder(std::make_unique<CapturingSink>(&response), std::move(origin)));
    // Only an answer given during on_scheme_request is captured; a call that has not answered by
    // then comes back as a default IpcResponse.
    return response.value_or(IpcResponse{});
}

// A granted call from the hosted page over the custom scheme, answered synchronously.
IpcResponse call(ShellManager& manager, const std::string& cmd, const std::string& body = "{}") {
    return answer_of(manager, scheme_request(manager, cmd, body));
}

std::string text_of(const IpcResponse& response) {
    return std::string(response.body.begin(), response.body.end());
}

const std::string* result_header(const IpcResponse& response) {
    // This header carries "ok" or "error"; a request refused before dispatch, such as one with no
    // key, has none and gives nullptr.
    return find_header(response.headers, kHeaderResponse);
}

// The text a call is refused with, or "(not refused)".
std::string refusal(ShellManager& manager, const std::string& cmd, const std::string& body) {
    IpcResponse response = call(manager, cmd, body);
    const std::string* verdict = result_header(response);
    // An answer with no error verdict, including one with no verdict header, counts as not
    // refused; otherwise the body must be a JSON string, which is decoded into the message.
    if (!verdict || *verdict != "error") return "(not refused)";
    return JsonValue::parse(text_of(response)).get<std::string>();
}

// Replaces the app group with one whose granted "version" command takes the plugin store's
// lock while it answers, as a body that makes a window or reads another group would. Bodies
// do not see the manager: the test hands it over.
ShellManager* g_store_reader_manager = nullptr;

// Reading plugins() takes the plugin store's lock, so this body can answer only if dispatch has
// let go of that lock before running it. g_store_reader_manager must be set before the call, as
// the test below does.
CommandResult store_reading_body(const GroupHandle&, Invoke&) {
    return JsonValue(static_cast<std::uint64_t>(g_store_reader_manager->plugins().size()));
}

// A one-row command table; table_dispatcher turns it into the dispatcher of the replacement group.
constexpr CommandEntry kStoreReading[] = {{"version", store_reading_body}};

TEST(Dispatch, ABodyMayTakeThePluginStoreLockWhileAnswering) {
    auto manager = test_manager();
    g_store_reader_manager = manager.get();
    ShellAppHandle app = test_handle(manager);
    ASSERT_TRUE(register_builtin_groups(app).ok());
    ASSERT_TRUE(initialize_services(app).ok());
    // The new group is named "app" like the built-in one, so registering it replaces that group,
    // and plugin:app|version now runs store_reading_body.
    auto group = std::make_unique<CommandGroup>("app");
    group->set_dispatcher(table_dispatcher(kStoreReading));
    ASSERT_TRUE(register_plugin(app, std::move(group)).ok());

    IpcResponse response = call(*manager, "plugin%3Aapp%7Cversion");
    ASSERT_NE(result_header(response), nullptr);
    EXPECT_EQ(*result_header(response), "ok");
    EXPECT_EQ(text_of(response), "10");
}

// Each bad body for event's listen command is expected to name the failing argument and the
// command; a non-object body names no argument, since no field is to blame.
TEST(Dispatch, ArgumentErrorsNameTheArgumentAndTheCommand) {
    auto manager = test_manager();
    ShellAppHandle app = test_handle(manager);
    ASSERT_TRUE(register_builtin_groups(app).ok());
    static const struct {
        const char* body;
        const char* error;
    } cases[] = {
        {R"({"handler":1})",
         R"("invalid args `event` for command `listen`: missing field `event`")"},
        {R"({"event":"x","handler":"1"})",
         R"("invalid args `handler` for command `listen`: invalid type: string \"1\", expected u32")"},
        {R"({"event":"x","handler":-1})",
         R"("invalid args `handler` for command `listen`: invalid type: integer `-1`, expected u32")"},
        {R"([1])",
         R"("invalid args for command `listen`: invalid type: sequence, expected a map")"},
    };
    for (const auto& c : cases) {
        // The raw body is compared, so each error is checked as the JSON string the page receives,
        // quotes and escapes included.
        IpcResponse response = call(*manager, "plugin%3Aevent%7Clisten", c.body);
        ASSERT_NE(result_header(response), nullptr) << c.body;
        EXPECT_EQ(*result_header(response), "error") << c.body;
        EXPECT_EQ(text_of(response), c.error) << c.body;
    }
}

// A field inside a nested argument answers with the nested argument's prefix, at any depth.
TEST(Dispatch, NestedArgumentErrorsNameTheArgumentTheyAreIn) {
    auto manager = test_manager();
    ShellAppHandle app = test_handle(manager);
    ASSERT_TRUE(register_builtin_groups(app).ok());
    // Errors inside nested values keep the top-level argument's name in the prefix, and the deeper
    // field, if any, follows as "field `...`". The nested values here are a position, item
    // options, an item reference and an event target.
    static const struct {
        const char* command;
        const char* body;
        const char* error;
    } cases[] = {
        {"menu%7Cpopup", R"({"rid":1,"kind":"Menu","at":[1,2]})",
         "invalid args `at` for command `popup`: invalid type: sequence, expected a position "
         "{x, y}"},
        {"menu%7Cpopup", R"({"rid":1,"kind":"Menu","at":{"x":1}})",
         "invalid args `at` for command `popup`: missing field `y`"},
        {"menu%7Cpopup", R"({"rid":1,"kind":"Menu","at":{"x":null,"y":2}})",
         "invalid args `at` for command `popup`: invalid type: null, expected i32"},
        {"menu%7Cnew", R"({"kind":"Check","options":{"text":"a","checked":"yes"}})",
         "invalid args `options` for command `new`: field `checked`: invalid type: string "
         "\"yes\", expected a boolean"},
        {"menu%7Cnew", R"({"kind":"Submenu","options":{"text":"a","items":[{"text":5}]}})",
         "invalid args `options` for command `new`: field `text`: invalid type: integer `5`, "
         "expected a string"},
        {"menu%7Cnew", R"({"kind":"Predefined","options":{"item":null}})",
         "invalid args `options` for command `new`: missing field `item`"},
        {"menu%7Cappend", R"({"rid":1,"kind":"Menu","items":[[1]]})",
         "invalid args `items` for command `append`: expected an item reference [rid, kind]"},
        {"event%7Cemit_to", R"({"event":"x","target":5})",
         "invalid args `target` for command `emit_to`: expected {kind, label}"},
        {"event%7Cemit_to", R"({"event":"x","target":{"kind":"Window","label":1}})",
         "invalid args `target` for command `emit_to`: missing label"},
        {"event%7Clisten", R"({"event":"x","handler":1,"target":{"kind":"Nope"}})",
         "invalid args `target` for command `listen`: unknown kind Nope"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusal(*manager, std::string("plugin%3A") + c.command, c.body), c.error)
            << c.command << " " << c.body;
    }
}

// A settings reader and a page argument name an unexpected value in the same words: floats
// as JSON writes them, texts quoted as every other outside text in an error.
TEST(Dispatch, SettingsAndCommandArgumentsNameAValueAlike) {
    auto manager = test_manager();
    ShellAppHandle app = test_handle(manager);
    ASSERT_TRUE(register_builtin_groups(app).ok());
    static const struct {
        const char* json;
        const char* named;
    } cases[] = {
        {"1.0", "floating point `1.0`"},
        {"-1.5", "floating point `-1.5`"},
        {"1e15", "floating point `1e+15`"},
        {R"("a\"b")", R"(string "a\"b")"},
        {R"("a\\b")", R"(string "a\\b")"},
        {R"("a\u0001\u007f\tb")", R"(string "a\u{1}\u{7f}\tb")"},
        {"\"\u00e9\"", "string \"\u00e9\""},
    };
    for (const auto& c : cases) {
        const std::string expected = fmt::format("invalid type: {}, expected a boolean", c.named);
        bool flag = false;
        Status settings = json_fields::read_bool(JsonValue::parse(c.json), flag);
        ASSERT_FALSE(settings.ok()) << c.json;
        EXPECT_EQ(settings.error().message, expected) << c.json;
        // parse_settings_text must accept every value here, so the failure below comes from
        // read_bool and not from parsing.
        auto text = json_fields::parse_settings_text(c.json);
        ASSERT_TRUE(text.ok()) << c.json;
        Status settings_text = json_fields::read_bool(*text, flag);
        ASSERT_FALSE(settings_text.ok()) << c.json;
        EXPECT_EQ(settings_text.error().message, expected) << c.json;

        // Doubled braces in the format string are literal, so the body becomes for example
        // {"allowDowngrades":1.0}.
        EXPECT_EQ(refusal(*manager, "plugin%3Aupdater%7Ccheck",
                          fmt::format(R"({{"allowDowngrades":{}}})", c.json)),
                  "invalid args `allowDowngrades` for command `check`: " + expected)
            << c.json;
    }
}

// The body of a scheme call stays unread until the call has passed the checks its headers
// allow (invoke key, origin, permission gate); every answer, the over-size one included, is
// readable by the calling page.
TEST(Dispatch, ASchemeCallsBodyIsReadOnlyOnceItsHeadersPassed) {
    auto manager = test_manager();
    ShellAppHandle app = test_handle(manager);
    ASSERT_TRUE(register_builtin_groups(app).ok());
    const std::string hosted = hosted_app_url(*manager)->origin().serialize();
    // Each case sets the origin and key, says whether the body-reading function should have run,
    // and gives the expected status, verdict header and body text.
    static const struct {
        const char* what;
        const char* origin;  // nullptr: the hosted page's
        const char* key;     // nullptr: the right one
        bool body_too_large;
        bool read;
        const char* verdict;  // nullptr: none
        std::uint16_t status;
        const char* text;
    } cases[] = {
        // Read and decoded: the arguments lack a field.
        {"granted", nullptr, nullptr, false, true, "error", 200,
         "\"invalid args `event` for command `listen`: missing field `event`\""},
        {"keyless", nullptr, "", false, false, nullptr, 200, ""},
        {"wrong key from another site", "http://127.0.0.2:9", "x", false, false, nullptr, 200, ""},
        {"opaque origin with the key", "null", nullptr, false, false, "error", 200,
         "\"Command plugin:event|listen not allowed by ACL\""},
        {"too large", nullptr, nullptr, true, true, "error", 413,
         "\"the call is larger than 67108864 bytes or its body is unreadable\""},
    };
    for (const auto& c : cases) {
        // The body is left empty because the handler is expected to fetch it through read_body;
        // the case table decides what that returns.
        IpcRequest request = scheme_request(*manager, "plugin%3Aevent%7Clisten", "");
        const std::string origin = c.origin ? c.origin : hosted;
        // Headers are edited in place, so only Origin and the key differ from a granted request.
        for (auto& [name, value] : request.headers) {
            if (name == "Origin") value = origin;
            if (c.key && name == kHeaderInvokeKey) value = c.key;
        }
        bool read = false;
        // nullopt is what read_body gives for a body over the limit or one that cannot be read;
        // the table expects a 413 answer with an error verdict for it.
        request.read_body = [&read, large = c.body_too_large]() -> std::optional<std::string> {
            read = true;
            if (large) return std::nullopt;
            return std::string("{}");
        };
        IpcResponse response = answer_of(*manager, std::move(request));
        // A wrong or missing key leaves the body unread and the answer empty with no verdict; an
        // opaque "null" origin with the right key is refused by the permission gate, also unread.
        EXPECT_EQ(read, c.read) << c.what;
        EXPECT_EQ(response.status, c.status) << c.what;
        const std::string* verdict = result_header(response);
        EXPECT_EQ(verdict ? *verdict : "(none)", c.verdict ? c.verdict : "(none)") << c.what;
        EXPECT_EQ(text_of(response), c.text) << c.what;
        // In every case the answer echoes the request's Origin, "null" included, so the calling
        // page can read even a refusal.
        const std::string* allowed = find_header(response.headers, "Access-Control-Allow-Origin");
        EXPECT_EQ(allowed ? *allowed : "(none)", origin) << c.what;
    }
}

// The update group checks its arguments and its resource before any network work.
TEST(Dispatch, UpdateCommandsRefuseBadArgumentsAndResourcesOfAnotherKind) {
    // A resource type other than an update, used to check that the updater commands refuse a
    // resource id of the wrong kind.
    struct OtherResource : Resource {};
    auto manager = test_manager();
    ShellAppHandle app = test_handle(manager);
    ASSERT_TRUE(register_builtin_groups(app).ok());
    ASSERT_TRUE(initialize_services(app).ok());
    // The requests name webview "main", so a resource added to this webview's table is the one the
    // updater commands find by id.
    auto page = std::make_shared<Webview>("main", "main");
    manager->add_webview(page);
    // add returns the new resource's id; as text it is spliced into the bodies and expected
    // messages below.
    const std::string other =
        std::to_string(unwrap(page->resources()->lock())->add(std::make_shared<OtherResource>()));
    const struct {
        std::string command;
        std::string body;
        std::string error;
    } cases[] = {
        {"check", R"({"headers":5})",
         "invalid args `headers` for command `check`: invalid type: integer `5`, expected an array "
         "of [name, value] "
         "pairs or a map of texts"},
        {"check", R"({"headers":[["X-A"]]})",
         "invalid args `headers` for command `check`: invalid type: sequence, expected a [name, "
         "value] pair of texts"},
        {"check", R"({"headers":{"X-A":1}})",
         "invalid args `headers` for command `check`: invalid type: integer `1`, expected a "
         "string"},
        {"check", R"({"timeout":-1})",
         "invalid args `timeout` for command `check`: invalid type: integer `-1`, expected u32"},
        {"check", R"({"proxy":"no proxy"})", "invalid args `proxy` for command `check`: "},
        {"check", R"({"allowDowngrades":"yes"})",
         "invalid args `allowDowngrades` for command `check`: invalid type: string \"yes\", "
         "expected a boolean"},
        {"download", R"({"onEvent":1})",
         "invalid args `rid` for command `download`: missing field `rid`"},
        {"download", R"({"rid":1})",
         "invalid args `onEvent` for command `download`: missing field `onEvent`"},
        {"download_and_install", R"({"rid":1,"onEvent":"1"})",
         "invalid args `onEvent` for command `download_and_install`: invalid type: string \"1\", "
         "expected u32"},
        {"download", R"({"rid":4000,"onEvent":1})", "no resource with id 4000"},
        {"install", R"({"rid":4000})", "no resource with id 4000"},
        {"download_and_install", "{\"rid\":" + other + ",\"onEvent\":1}",
         "resource " + other + " is of kind `resource`, not `update`"},
        {"install", "{\"rid\":" + other + "}",
         "resource " + other + " is of kind `resource`, not `update`"},
    };
    // Only the start of each message is compared, because rfind at position 0 returns 0 exactly
    // when the expected text is a prefix. The proxy case therefore checks the prefix alone and
    // leaves the rest to whatever the proxy parser reports.
    for (const auto& c : cases) {
        IpcResponse response = call(*manager, "plugin%3Aupdater%7C" + c.command, c.body);
        ASSERT_NE(result_header(response), nullptr) << c.body;
        EXPECT_EQ(*result_header(response), "error") << c.body;
        JsonValue text = JsonValue::parse(text_of(response));
        EXPECT_EQ(text.get<std::string>().rfind(c.error, 0), 0u)
            << c.command << " " << c.body << ": " << text;
    }
}

// Native menus that accept everything and show nothing.
class SilentItem final : public NativeMenuItem {
public:
    void set_text(const std::string&) override {}
    void set_enabled(bool) override {}
    void set_checked(bool) override {}
    void set_accelerator(const std::optional<Accelerator>&) override {}
    void set_icon(std::shared_ptr<const Image>) override {}
    void insert(std::size_t, std::shared_ptr<NativeMenuItem>) override {}
    void remove(std::size_t) override {}
};
class SilentMenuLayer final : public testing::StubWindowLayer, public NativeMenus {
public:
    // The layer serves as its own menu provider, so one object backs both the window layer and the
    // native menus.
    NativeMenus* menus() override { return this; }
    // Each call makes a fresh item that ignores every change, so menus can be built and filed with
    // no display.
    std::shared_ptr<NativeMenuItem> make_item(NativeItemOptions) override {
        return std::make_shared<SilentItem>();
    }
    Status set_window_bar(const std::string&, std::shared_ptr<NativeMenuItem>) override {
        return ok_status();
    }
    Status popup(const std::string&, std::shared_ptr<NativeMenuItem>,
                 std::optional<Point>) override {
        return ok_status();
    }
    void perform(PredefinedItem, const std::string&, const AboutMetadata&) override {}
};

// A shell whose window layer has silent native menus, and the loop's message hook on it.
struct MenuShell {
    // Members are built in declaration order, and the hook is taken from the manager, so manager
    // must stay declared before hook.
    std::shared_ptr<SilentMenuLayer> layer = std::make_shared<SilentMenuLayer>();
    std::shared_ptr<ShellManager> manager = test_manager();
    // The hook is held here apart from the manager, which lets the ownership check drop the
    // manager while keeping the hook.
    MessageHook hook = manager->accelerator_handler();

    ShellAppHandle app() const {
        RuntimeContext runtime;
        runtime.windows = layer;
        // The test's own thread is recorded as the main thread, so calls made from it count as
        // made on the main thread.
        runtime.main_thread_runtime_id = current_thread_runtime_id();
        return ShellAppHandle(runtime, manager, std::make_shared<MainThreadRecord>(0));
    }
};

// The built-in groups, and the windows "main" and "other" with a page of the hosted app each.
void open_menu_windows(const ShellAppHandle& app) {
    // The ASSERTs here return only from this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop the test as well.
    ShellManager& manager = app.manager();
    ASSERT_TRUE(register_builtin_groups(app).ok());
    ASSERT_TRUE(initialize_services(app).ok());
    for (const char* label : {"main", "other"}) {
        ASSERT_TRUE(manager.add_window(std::make_shared<Window>(label)));
        auto webview = std::make_shared<Webview>(label, label);
        // Committing the hosted app's URL gives each page the same origin that the scheme requests
        // claim.
        webview->commit_document(hosted_app_url(manager)->href());
        manager.add_webview(webview);
    }
}

// The shell's message hook offers a key to the menus the group filed with it; only the bar of
// the key's window takes it, and the hook keeps no menu alive.
TEST(Dispatch, KeysReachTheBarOfTheirWindowOnlyAndTheHookKeepsNoMenu) {
    MenuShell shell;
    std::shared_ptr<ShellManager>& manager = shell.manager;
    const MessageHook& hook = shell.hook;
    {
        ShellAppHandle app = shell.app();
        ASSERT_NO_FATAL_FAILURE(open_menu_windows(app));
        // Creates a menu whose single item has id and text both set to the given name and Ctrl+S
        // as accelerator, and returns the rid at index 0 of the answer array.
        auto new_menu = [&](const char* item) {
            IpcResponse made = call(*manager, "plugin%3Amenu%7Cnew",
                                    fmt::format(R"({{"kind":"Menu","options":{{"items":[
                                        {{"id":"{}","text":"{}","accelerator":"Ctrl+S"}}]}}}})",
                                                item, item));
            EXPECT_EQ(*result_header(made), "ok") << text_of(made);
            return JsonValue::parse(text_of(made))[0].get<std::uint32_t>();
        };
        // The key is a lowercase 's' with the control modifier; the tests expect it to match the
        // accelerator written "Ctrl+S".
        const AcceleratorKey ctrl_s{"main", 's', kModifierControl};
        const std::uint32_t own = new_menu("own");
        EXPECT_FALSE(hook(ctrl_s)) << "no bar yet";
        EXPECT_EQ(*result_header(call(*manager, "plugin%3Amenu%7Cset_as_window_menu",
                                      fmt::format(R"({{"rid":{}}})", own))),
                  "ok");
        // Once the menu is main's window bar, Ctrl+S in main is taken.
        EXPECT_TRUE(hook(ctrl_s));
        EXPECT_FALSE(hook({"other", 's', kModifierControl})) << "the other window has no bar";
        // A second menu with the same accelerator, filed as the app menu so that it reaches
        // windows without a bar of their own.
        const std::uint32_t shared = new_menu("shared");
        EXPECT_EQ(*result_header(call(*manager, "plugin%3Amenu%7Cset_as_app_menu",
                                      fmt::format(R"({{"rid":{}}})", shared))),
                  "ok");
        EXPECT_TRUE(hook({"other", 's', kModifierControl})) << "the app menu is its bar now";

        // A window that is gone shows no bar.
        manager->find_plugin("menu")->on_event(GroupHandle(app),
                                               WindowEvent{"main", WindowEventKind::Destroyed});
        // After main's Destroyed event only main stops matching; other still uses the app menu.
        EXPECT_FALSE(hook(ctrl_s));
        EXPECT_TRUE(hook({"other", 's', kModifierControl}));
    }
    // The loop's hook outlives the shell; the menus went with it.
    std::weak_ptr<ShellManager> weak = manager;
    manager.reset();
    ASSERT_TRUE(weak.expired());
    EXPECT_FALSE(hook({"other", 's', kModifierControl}));
}

// Pages may give two menus one id: the later one's filing leaves the earlier one's
// accelerators working where it is the bar.
TEST(Dispatch, MenusOfOneIdKeepTheirAcceleratorsEach) {
    // Two menus share the id "same" but carry Ctrl+S and Ctrl+O, and each becomes one window's
    // bar.
    MenuShell shell;
    ShellManager& manager = *shell.manager;
    const MessageHook& hook = shell.hook;
    ASSERT_NO_FATAL_FAILURE(open_menu_windows(shell.app()));
    // The window field of set_as_window_menu picks the window, so main gets the Ctrl+S menu and
    // other the Ctrl+O one.
    for (const auto& [window, key] : {std::pair{"main", "S"}, std::pair{"other", "O"}}) {
        IpcResponse made = call(manager, "plugin%3Amenu%7Cnew",
                                fmt::format(R"({{"kind":"Menu","options":{{"id":"same","items":[
                                    {{"text":"{}","accelerator":"Ctrl+{}"}}]}}}})",
                                            key, key));
        ASSERT_EQ(*result_header(made), "ok") << text_of(made);
        const auto rid = JsonValue::parse(text_of(made))[0].get<std::uint32_t>();
        EXPECT_EQ(*result_header(call(manager, "plugin%3Amenu%7Cset_as_window_menu",
                                      fmt::format(R"({{"rid":{},"window":"{}"}})", rid, window))),
                  "ok");
    }
    EXPECT_TRUE(hook({"main", 's', kModifierControl}));
    EXPECT_TRUE(hook({"other", 'o', kModifierControl}));
    // Ctrl+O belongs to other's bar, so main does not take it even though both menus share an id.
    EXPECT_FALSE(hook({"main", 'o', kModifierControl})) << "each window's own bar only";
}

// Registering the groups, starting services and answering a call must leave nothing holding the
// manager once the test's handle and pointer go out of scope.
TEST(ShellOwnership, TheShellIsGoneOnceItsLastOutsideHolderDropsIt) {
    std::weak_ptr<ShellManager> weak;
    {
        auto manager = test_manager();
        weak = manager;
        ShellAppHandle app = test_handle(manager);
        ASSERT_TRUE(register_builtin_groups(app).ok());
        ASSERT_TRUE(initialize_services(app).ok());
        EXPECT_EQ(*result_header(call(*manager, "plugin%3Aapp%7Cversion")), "ok");
    }
    EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace tc
