/*
 * Registers the webview, resources and image command groups. Each group's dispatcher is built from
 * a constant table of command names. The same tables feed the name-listing functions below, so a
 * dispatched name and a listed name cannot drift apart. Every entry in these tables pairs its name
 * with nullptr instead of a handler function.
 */
#include "shell/groups/builtin_groups.h"

#include "shell/groups/command_table.h"

namespace tc {

namespace {

// The entries are names only; `webview_command_names` returns them in the order they are listed
// here.
constexpr CommandEntry kWebviewCommands[] = {
    {"clear_all_browsing_data", nullptr},
    {"create_webview", nullptr},
    {"create_webview_window", nullptr},
    {"get_all_webviews", nullptr},
    {"print", nullptr},
    {"reparent", nullptr},
    {"set_webview_auto_resize", nullptr},
    {"set_webview_background_color", nullptr},
    {"set_webview_focus", nullptr},
    {"set_webview_position", nullptr},
    {"set_webview_size", nullptr},
    {"set_webview_zoom", nullptr},
    {"webview_close", nullptr},
    {"webview_hide", nullptr},
    {"webview_position", nullptr},
    {"webview_show", nullptr},
    {"webview_size", nullptr},
};

constexpr CommandEntry kResourcesCommands[] = {
    {"close", nullptr},
};

constexpr CommandEntry kImageCommands[] = {
    {"from_bytes", nullptr},
    {"from_path", nullptr},
    {"new", nullptr},
    {"rgba", nullptr},
    {"size", nullptr},
};

}  // namespace

std::unique_ptr<CommandGroup> build_webview_plugin() {
    auto group = std::make_unique<CommandGroup>("webview");
    group->set_dispatcher(table_dispatcher(kWebviewCommands));
    return group;
}

std::unique_ptr<CommandGroup> build_resources_plugin() {
    auto group = std::make_unique<CommandGroup>("resources");
    group->set_dispatcher(table_dispatcher(kResourcesCommands));
    return group;
}

std::unique_ptr<CommandGroup> build_image_plugin() {
    auto group = std::make_unique<CommandGroup>("image");
    group->set_dispatcher(table_dispatcher(kImageCommands));
    return group;
}

// Each name list is derived from its group's table, so adding an entry there changes both dispatch
// and the listing.
std::vector<std::string_view> webview_command_names() { return names_of(kWebviewCommands); }
std::vector<std::string_view> resources_command_names() { return names_of(kResourcesCommands); }
std::vector<std::string_view> image_command_names() { return names_of(kImageCommands); }

}  // namespace tc
