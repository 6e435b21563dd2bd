#include "shell/groups/builtin_groups.h"

#include "shell/state/channel_data.h"
#include "shell/groups/command_table.h"

namespace tc {

namespace {

void channel_fetch(CommandGroup& group, Invoke& invoke) {
    const std::string* header = find_header(invoke.headers, kHeaderChannelId);
    if (header == nullptr) {
        invoke.resolver.reject("missing channel id header");
        return;
    }
    std::optional<std::uint32_t> id = parse_header_u32(*header);
    auto queue = group.app()->try_state<ChannelDataIpcQueue>();
    std::optional<InvokeBody> payload;
    if (id && queue) payload = queue->take(*id);
    if (!payload) {
        invoke.resolver.reject("data not found");
        return;
    }
    invoke.resolver.resolve(std::move(*payload));
}

constexpr CommandEntry kChannelCommands[] = {
    {"fetch", channel_fetch},
};

}  // namespace

std::unique_ptr<CommandGroup> build_channel_plugin() {
    auto group = std::make_unique<CommandGroup>(kChannelPluginName);
    group->set_dispatcher(table_dispatcher(kChannelCommands));
    return group;
}

}  // namespace tc
