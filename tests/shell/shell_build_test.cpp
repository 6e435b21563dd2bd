// Registration of the built-in groups and the service initialisation, on a real shell
// (real Context, window system and event loop; needs a display).
#include "shell/shell_build.h"

#include <gtest/gtest.h>

#include "config/context.h"
#include "shell/app.h"
#include "shell/groups/builtin_groups.h"
#include "shell/state/channel_data.h"
#include "shell/state/env.h"
#include "updater/state.h"
#include "updater/update_service.h"

namespace tc {
namespace {

// Builds a manager from a fixed invoke key and the given plugins, then starts the window system
// with default runtime parts; the result goes through unwrap before it is returned.
ShellApp start_shell(Context context, PluginList plugins = {}) {
    ShellStateParts state;
    state.invokeKey = "groups-build-test-key";
    state.plugins = std::move(plugins);
    auto manager = make_shell_manager(std::move(state), std::move(context));
    return unwrap(start_window_system(std::move(manager), ShellRuntimeParts{}));
}

// Names come back in store order, and the tests compare exact sequences, so order matters.
std::vector<std::string> store_names(const ShellApp& app) {
    std::vector<std::string> names;
    for (const auto& plugin : app.manager().plugins()) names.push_back(plugin->name());
    return names;
}

// A service whose set-up counts its runs, or fails.
std::unique_ptr<CommandGroup> counting_group(std::string name, int* runs, bool fail = false) {
    auto group = std::make_unique<CommandGroup>(std::move(name));
    // The closure keeps the raw counter pointer, so the caller's int must outlive every run of
    // this set-up.
    group->set_setup(
        [runs, fail](const GroupHandle&, const PluginApi&, const JsonValue&) -> Result<Status> {
            // Counts before checking fail, so a refusing set-up still records one run;
            // FirstFailureEndsTheFinalPass expects broken_runs to be 1.
            ++*runs;
            if (fail) return Status(make_error("set-up refused"));
            return ok_status();
        });
    return group;
}

// The order in which register_builtin_groups is expected to store the built-ins; the failure cases
// cut this list at the failing group, so order matters.
const std::vector<std::string> kBuiltIn = {"path", "event",     "window", "webview",
                                           "app",  "resources", "image",  "menu"};

TEST(BuiltinGroups, SettingsEntriesOfTheGroups) {
    static const struct {
        const char* group;
        JsonValue entry;
        const char* error;  // nullptr: the build goes on
    } cases[] = {
        {"path", 1, "invalid type: integer `1`, expected unit"},
        {"app", "x", "invalid type: string \"x\", expected unit"},
        {"menu", JsonValue::object(), "invalid type: map, expected unit"},
        {"event", 5, nullptr},  // groups without a set-up never look at their entry
        {"window", true, nullptr},
        {"image", JsonValue::array(), nullptr},
        {"path", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        // A fresh context and shell on each pass, so one case's entry never reaches the next.
        Context context = generated_context(EmbeddedAssets{});
        context.appConfig.plugins[c.group] = c.entry;
        ShellApp app = start_shell(std::move(context));
        Status status = register_builtin_groups(app.handle());
        std::vector<std::string> expected_store = kBuiltIn;
        // With no expected error, all eight built-ins end up stored even though the entry holds a
        // non-null value for a group without a set-up.
        if (c.error == nullptr) {
            EXPECT_TRUE(status.ok()) << c.group << ": " << status.error().message;
        } else {
            ASSERT_FALSE(status.ok()) << c.group;
            // Example: group "path" with entry 1 gives "failed to initialize plugin `path`: Error
            // deserializing 'plugins.path' within your Shell configuration: invalid type: integer
            // `1`, expected unit".
            std::string text = std::string("Error deserializing 'plugins.") + c.group +
                               "' within your Shell configuration: " + c.error;
            EXPECT_EQ(status.error().message,
                      std::string("failed to initialize plugin `") + c.group + "`: " + text);
            EXPECT_EQ(status.error().debug(), "PluginInitialization(" + debug_quote(c.group) +
                                                  ", " + debug_quote(text) + ")");
            // The failing group and those after it were never made.
            expected_store.erase(std::find(expected_store.begin(), expected_store.end(), c.group),
                                 expected_store.end());
        }
        // Example: a failure at "app" leaves path, event, window, webview stored.
        EXPECT_EQ(store_names(app), expected_store) << c.group;
    }
}

TEST(ServiceInitialisation, FinalPassRunsEachSetupOnceInStoreOrder) {
    int runs = 0;
    PluginList plugins;
    // Builder plugins are given in this order, and the store keeps it ahead of the built-ins.
    plugins.push_back(build_updater_plugin(new_updater_plugin_builder()));
    plugins.push_back(counting_group("counter", &runs));
    ShellApp app = start_shell(generated_context(EmbeddedAssets{}), std::move(plugins));
    const ShellAppHandle& handle = app.handle();

    ASSERT_TRUE(register_builtin_groups(handle).ok());
    // register_builtin_groups runs only the built-ins' set-ups; builder services wait for
    // initialize_services.
    EXPECT_EQ(runs, 0);  // builder services wait for the final pass
    // The pointers are kept so that the test can later show the final pass did not replace these
    // states.
    auto resolver = handle.try_state<PathResolver>();
    auto menus = handle.try_state<MenuChannels>();
    ASSERT_TRUE(resolver && menus);

    Status status = initialize_services(handle);
    ASSERT_TRUE(status.ok()) << status.error().message;
    EXPECT_EQ(runs, 1);
    // The built-in set-ups did not run again: the values stored at registration stay.
    EXPECT_EQ(handle.try_state<PathResolver>(), resolver);
    EXPECT_EQ(handle.try_state<MenuChannels>(), menus);

    // Expected store: builder plugins first, then the built-ins in kBuiltIn order, then
    // "__SHELL_CHANNEL__" last.
    std::vector<std::string> expected = {"updater", "counter"};
    expected.insert(expected.end(), kBuiltIn.begin(), kBuiltIn.end());
    expected.push_back("__SHELL_CHANNEL__");
    EXPECT_EQ(store_names(app), expected);
    {
        // After the pass every stored plugin is a CommandGroup that is initialized and no longer
        // holds a set-up, so a set-up is used up once it has run.
        for (const auto& plugin : app.manager().plugins()) {
            auto* group = dynamic_cast<CommandGroup*>(plugin.get());
            ASSERT_NE(group, nullptr);
            EXPECT_TRUE(group->initialized()) << group->name();
            EXPECT_FALSE(group->has_setup()) << group->name();
        }
    }
    auto updater = handle.try_state<UpdaterState>();
    ASSERT_TRUE(updater);
    // The generated context's updater entry gives one endpoint and a non-empty public key.
    EXPECT_EQ(updater->config.endpoints.size(), 1u);
    EXPECT_FALSE(updater->config.pubkey.empty());
    EXPECT_TRUE(handle.try_state<Env>());
    EXPECT_TRUE(handle.try_state<Scopes>());
    EXPECT_TRUE(handle.try_state<ChannelDataIpcQueue>());
}

TEST(ServiceInitialisation, FirstFailureEndsTheFinalPass) {
    int broken_runs = 0;
    int later_runs = 0;
    PluginList plugins;
    // "broken" comes first, so its failure must stop the pass before "later" is reached.
    plugins.push_back(counting_group("broken", &broken_runs, /*fail=*/true));
    plugins.push_back(counting_group("later", &later_runs));
    ShellApp app = start_shell(generated_context(EmbeddedAssets{}), std::move(plugins));

    ASSERT_TRUE(register_builtin_groups(app.handle()).ok());
    Status status = initialize_services(app.handle());
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message, "failed to initialize plugin `broken`: set-up refused");
    EXPECT_EQ(broken_runs, 1);
    EXPECT_EQ(later_runs, 0);
    // Index 1 is "later", because the builder plugins stand ahead of the built-ins in the store.
    auto* later = dynamic_cast<CommandGroup*>(app.manager().plugins()[1].get());
    ASSERT_NE(later, nullptr);
    EXPECT_FALSE(later->initialized());
}

TEST(ServiceInitialisation, MissingUpdaterEntryFailsTheBuild) {
    Context context = generated_context(EmbeddedAssets{});
    // With no entry the updater's settings read as null, which its Config refuses.
    context.appConfig.plugins.erase("updater");
    PluginList plugins;
    plugins.push_back(build_updater_plugin(new_updater_plugin_builder()));
    ShellApp app = start_shell(std::move(context), std::move(plugins));
    // Registration still succeeds: the updater's set-up, and with it the settings check, waits for
    // the final pass.
    ASSERT_TRUE(register_builtin_groups(app.handle()).ok());
    Status status = initialize_services(app.handle());
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message,
              "failed to initialize plugin `updater`: Error deserializing 'plugins.updater' within "
              "your Shell "
              "configuration: invalid type: null, expected struct Config");
}

}  // namespace
}  // namespace tc
