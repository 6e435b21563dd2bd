// Sending messages to a page's channel: a callback id that the page got from
// `transformCallback` and passed as a command argument (`onEvent`, `handler`). Command
// bodies and hooks send from any thread; the page script (invoke.js) hands each message to
// the callback in the order sent. Small messages travel inside one evaluated script; large
// ones and bytes are parked in the `ChannelDataIpcQueue` and fetched by the page with
// "plugin:__SHELL_CHANNEL__|fetch". The channel id is page input; nothing here trusts it
// beyond addressing that page's own callback.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/bridge/invoke.h"
#include "shell/state/app_handle.h"
#include "shell/state/channel_data.h"
#include "shell/state/group_handle.h"

namespace tc {

// JSON messages whose text is longer than this are parked and fetched.
inline constexpr std::size_t kChannelInlineLimit = 16 * 1024;

// A page-side channel: a callback id of one document in one web view. Copies share one
// outbox, so the messages of all copies keep the order in which they were sent. A
// default-made channel is unbound and drops what it is sent. Sending to a page that is gone
// (its web view closed, or another document committed there) is not an error: the message
// is dropped, and so is everything sent to the channel afterwards.
struct PageChannel {
    std::string webview_label;
    CallbackId id = 0;

    PageChannel() = default;
    // The channel `id` of the page (web view and document) that `owner` names; what is
    // parked for it can be fetched only by that page.
    PageChannel(const GroupHandle& app, ChannelOwner owner, CallbackId id);

    // Any thread; never blocks on the page.
    void send(JsonValue message) const;
    void send(std::vector<std::uint8_t> message) const;

    // Waits (not on the main thread) until the page has run every message sent so far, or
    // the page is gone, or `patience` has passed; false on time-out. For a sender that is
    // about to end the process and wants its last messages heard.
    bool flush(std::chrono::milliseconds patience) const;

    struct Outbox;

private:
    std::shared_ptr<Outbox> m_outbox;
};

// The script that hands `entries` (already script literals, see channel.cpp) to channel
// `id` of the page, provided the page in the web view is at `page_address`
// ("scheme://host[:port]"; an empty one matches no page). Exposed for tests.
std::string channel_delivery_script(CallbackId id, const std::vector<std::string>& entries,
                                    std::string_view page_address);

}  // namespace tc
