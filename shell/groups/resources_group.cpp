#include "shell/groups/builtin_groups.h"
#include "shell/groups/command_table.h"

namespace tc {

namespace {

// Releases a resource of any kind. The table's lock is let go before the resource is, so
// whatever the resource holds is released outside it (on the main thread, where a window
// part must be released).
CommandResult resources_close(const GroupHandle& app, Invoke& call) {
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    TC_ASSIGN_OR_RETURN(ResourceId rid, args.get<ResourceId>("rid"));
    TC_ASSIGN_OR_RETURN(SharedResourceTable table, page_resources(app, call));
    std::shared_ptr<Resource> taken = unwrap(table->lock())->take(rid);
    if (!taken) return resource_missing_error(rid);
    taken.reset();
    return JsonValue(nullptr);
}

constexpr CommandEntry kResourcesCommands[] = {
    {"close", resources_close},
};

}  // namespace

std::unique_ptr<CommandGroup> build_resources_plugin() {
    auto group = std::make_unique<CommandGroup>("resources");
    group->set_dispatcher(table_dispatcher(kResourcesCommands));
    return group;
}

std::vector<std::string_view> resources_command_names() { return names_of(kResourcesCommands); }

}  // namespace tc
