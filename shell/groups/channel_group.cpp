/*
 * Gives pages the internal channel group's single "fetch" command: a call names a parked payload
 * through its channel id header and receives that payload's bytes or JSON value.
 */
#include "shell/groups/builtin_groups.h"
#include "shell/groups/command_table.h"
#include "shell/state/channel_data.h"

namespace tc {

namespace {

CommandResult channel_fetch(const GroupHandle& app, Invoke& call) {
    const std::string* header = find_header(call.headers, kHeaderChannelId);
    // A call without the header is rejected before the queue is touched.
    if (header == nullptr) return reject("missing channel id header");
    // Only the web view and document the payload was parked for can collect it.
    auto queue = app.try_state<ChannelDataIpcQueue>();
    std::optional<InvokeBody> payload;
    // When no queue is in the state, payload stays empty, and the call fails exactly like an
    // unknown id.
    if (queue) payload = queue->take(*header, ChannelOwner{call.webview_label, call.document});
    if (!payload) return reject("data not found");
    // Bytes go back as raw bytes; any other payload is taken to be the JSON alternative.
    if (auto* bytes = std::get_if<Bytes>(&*payload)) return std::move(*bytes);
    return std::move(std::get<JsonValue>(*payload));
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
