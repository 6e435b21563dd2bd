// Payloads parked for the page's channels: a channel message too large to deliver by
// running a page callback waits here until the page fetches it by id through the
// channel group's "fetch" command. Shared between command bodies (any thread) and the
// bridge (main thread).
#pragma once

#include "shell/loop/ipc.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace tc {

// Stored in the typed state store; has no members.
struct Scopes {};

class ChannelDataIpcQueue {
public:
    ChannelDataIpcQueue();

    // Parks a payload and returns the id the page fetches it with.
    std::uint32_t park(InvokeBody payload);

    // Hands a parked payload over once; a second fetch of the same id finds nothing,
    // so nothing stays behind after the page has collected it.
    std::optional<InvokeBody> take(std::uint32_t id);

    std::size_t size() const;

private:
    struct Shared {
        std::mutex lock;
        std::uint32_t next_id = 0;
        std::unordered_map<std::uint32_t, InvokeBody> payloads;
    };
    // Copies of the queue share one table.
    std::shared_ptr<Shared> m_shared;
};

}  // namespace tc
