/*
 * Tests how the shell builder is put together and how a build failure stops the program.
 * assemble_shell_builder yields one updater service, its own set-up hook, fixed runtime defaults
 * and a 20-character invoke key. add_builder_plugin drops any plugin of the same name and appends
 * the new one. check_plugin_name refuses reserved names. stop_for_build_failure throws a Stop that
 * carries the error's debug form and a fixed source position.
 */
#include <gtest/gtest.h>

#include "app/run.h"
#include "shell/builder.h"
#include "updater/update_service.h"

namespace tc {
namespace {

// Keeps list order, since the tests compare exact sequences.
std::vector<std::string> names(const PluginList& list) {
    std::vector<std::string> out;
    for (const auto& plugin : list) out.push_back(plugin->name());
    return out;
}

TEST(ShellBuilder, RunHandsTheBuildOneUpdaterServiceAndItsOwnSetupHook) {
    ShellBuilder builder = assemble_shell_builder();
    EXPECT_EQ(names(builder.state.plugins), std::vector<std::string>{"updater"});
    EXPECT_TRUE(builder.runtime.setupHook.has_value());
    EXPECT_FALSE(builder.runtime.allowOtherThreads);
    EXPECT_EQ(builder.runtime.deviceEventFilter, DeviceEventFilter::DeviceEventsWhenFocused);
    EXPECT_EQ(builder.state.invokeKey.size(), 20u);
}

TEST(ShellBuilder, AddingASecondUpdaterRemovesTheFirstAndAppends) {
    ShellBuilder builder = new_shell_builder();
    add_builder_plugin(builder, std::make_unique<CommandGroup>("path"));
    add_builder_plugin(builder, build_updater_plugin(new_updater_plugin_builder()));
    add_builder_plugin(builder, std::make_unique<CommandGroup>("event"));
    auto second = build_updater_plugin(new_updater_plugin_builder());
    const Plugin* second_address = second.get();
    add_builder_plugin(builder, std::move(second));
    // Worked order: path, updater, event; the second updater then removes the first and goes to
    // the end, giving path, event, updater.
    EXPECT_EQ(names(builder.state.plugins), (std::vector<std::string>{"path", "event", "updater"}));
    // Comparing addresses shows that the survivor is the object added last, not the first one kept
    // under the same name.
    EXPECT_EQ(builder.state.plugins.back().get(), second_address);
}

TEST(UpdateService, ReservedNamesAreRefused) {
    for (const char* name : {"core", "shell"}) EXPECT_FALSE(check_plugin_name(name).ok()) << name;
    EXPECT_TRUE(check_plugin_name("updater").ok());
}

}  // namespace
}  // namespace tc

namespace tc {
namespace {

TEST(Run, BuildFailureStopsWithTheErrorsDebugFormAtTheProgramsPosition) {
    try {
        stop_for_build_failure(make_error("failed to initialize plugin `updater`: bad",
                                          "PluginInitialization(\"updater\", \"bad\")"));
        FAIL() << "no stop";
    } catch (const Stop& stopped) {
        EXPECT_EQ(
            stopped.message(),
            "error while building shell application: PluginInitialization(\"updater\", \"bad\")");
        // The position is a fixed value, not where this test throws from.
        EXPECT_EQ(stopped.where(), (SourcePosition{"src\\lib", 16, 10}));
    }
}

}  // namespace
}  // namespace tc
