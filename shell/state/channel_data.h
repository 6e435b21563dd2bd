// Payloads parked for the page's channels: a channel message too large to deliver by
// running a page callback waits here until the page fetches it by id through the
// channel group's "fetch" command (which needs no grant). Shared between command bodies
// (any thread) and the bridge (main thread).
//
// A payload belongs to the web view and the document it was parked for: its id is drawn
// from the system's random source, only that web view's same document can fetch it, and it
// goes when it is fetched, when a new document commits there, or once it is older than the
// queue's maximum age (swept on every use of the queue).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "runtime/sync.h"
#include "shell/loop/ipc.h"

namespace tc {

// Stored in the typed state store; has no members. Carried: nothing looks it up.
struct Scopes {};

// Who a parked payload is for: a web view and the document committed in its top frame
// (the calling `Invoke`'s `webview_label` and `document`).
struct ChannelOwner {
    std::string webview_label;
    std::uint64_t document = 0;
    bool operator==(const ChannelOwner&) const = default;
};

// 32 hexadecimal characters (128 random bits); the page sends it in `Shell-Channel-Id`.
using ChannelPayloadId = std::string;

class ChannelDataIpcQueue {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::seconds kDefaultMaxAge{60};

    ChannelDataIpcQueue();
    ChannelDataIpcQueue(std::chrono::steady_clock::duration max_age, Clock clock);

    // Parks a payload for `owner` and returns the id the page fetches it with.
    ChannelPayloadId park(InvokeBody payload, ChannelOwner owner);

    // Hands a parked payload over once, and only to its owner; for anyone else the id
    // finds nothing and the payload stays for its owner.
    std::optional<InvokeBody> take(std::string_view id, const ChannelOwner& caller);

    // A new document was committed in `webview_label`: the earlier ones' payloads go.
    void forget_other_documents(const std::string& webview_label, std::uint64_t document);

    std::size_t size() const;

private:
    struct Parked {
        InvokeBody payload;
        ChannelOwner owner;
        std::chrono::steady_clock::time_point parked_at;
    };
    using Payloads = std::unordered_map<std::string, Parked>;
    struct Shared {
        Shared(std::chrono::steady_clock::duration age, Clock now)
            : max_age(age), clock(std::move(now)) {}
        const std::chrono::steady_clock::duration max_age;
        const Clock clock;
        Mutex<Payloads> payloads;

        // The payloads, locked, after those older than `max_age` went.
        Mutex<Payloads>::Guard swept();
    };
    // Copies of the queue share one table.
    std::shared_ptr<Shared> m_shared;
};

}  // namespace tc
