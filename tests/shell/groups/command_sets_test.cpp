/*
 * Checks that group_command_names for each built-in group yields the commands allowed by every
 * permission of that group's "core:" manifest, minus those in the not_provided set. A set
 * comparison alone would hide a name listed twice, so the size of the returned list is also
 * checked against a fixed count per group.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "config/permissions/manifests.h"
#include "shell/groups/builtin_groups.h"

namespace tc {
namespace {

// Each built-in group answers exactly the commands its manifest lists, less the five that
// this platform does not provide.
TEST(BuiltinGroups, CommandSetsAreTheManifestsLessFive) {
    const std::set<std::string> not_provided = {
        "plugin:window|activity_name", "plugin:window|scene_identifier",
        "plugin:webview|internal_toggle_devtools", "plugin:app|register_listener",
        "plugin:app|remove_listener"};
    static const struct {
        const char* group;
        size_t count;
    } cases[] = {{"path", 9}, {"event", 4},     {"window", 77}, {"webview", 17},
                 {"app", 16}, {"resources", 1}, {"image", 5},   {"menu", 22}};
    ManifestMap manifests = build_permission_manifests();
    for (const auto& c : cases) {
        std::set<std::string> expected;
        for (const auto& [id, permission] :
             manifests.at(std::string("core:") + c.group).permissions) {
            for (const auto& command : permission.commands.allow) {
                // Commands are looked up under their full "plugin:<group>|<command>" name, since
                // the manifest lists them without that prefix.
                if (!not_provided.count(std::string("plugin:") + c.group + "|" + command))
                    expected.insert(command);
            }
        }
        std::vector<std::string_view> names = group_command_names(c.group);
        std::set<std::string> actual(names.begin(), names.end());
        EXPECT_EQ(actual, expected) << c.group;
        EXPECT_EQ(names.size(), c.count) << c.group;
    }
}

}  // namespace
}  // namespace tc
