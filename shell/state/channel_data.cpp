/*
 * Keeps parked channel payloads in one mutex-guarded map shared by every copy of the queue; each
 * call sweeps expired entries and then works on the map while still holding that same lock.
 */
#include "shell/state/channel_data.h"

#include <sodium.h>

#include <array>

#include "runtime/stop.h"

namespace tc {

namespace {

ChannelPayloadId random_payload_id() {
    // libsodium must be initialised before its random functions run; if it cannot be, the process
    // stops.
    if (sodium_init() < 0) stop("the system's random source is unavailable");
    std::array<unsigned char, 16> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    std::array<char, 2 * 16 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
    // 16 random bytes become 32 hex characters; the buffer holds one more for the NUL that
    // sodium_bin2hex writes, which the id leaves out.
    return ChannelPayloadId(hex.data(), 2 * bytes.size());
}

}  // namespace

Mutex<ChannelDataIpcQueue::Payloads>::Guard ChannelDataIpcQueue::Shared::swept() {
    auto table = unwrap(payloads.lock());
    const auto oldest = clock() - max_age;
    // Only entries strictly older than max_age go: with 60 s and now at 100 s, one parked at 39 s
    // goes and one parked at 40 s stays.
    std::erase_if(*table, [&](const auto& entry) { return entry.second.parked_at < oldest; });
    return table;
}

ChannelDataIpcQueue::ChannelDataIpcQueue()
    : ChannelDataIpcQueue(kDefaultMaxAge, [] { return std::chrono::steady_clock::now(); }) {}

ChannelDataIpcQueue::ChannelDataIpcQueue(std::chrono::steady_clock::duration max_age, Clock clock)
    : m_shared(std::make_shared<Shared>(max_age, std::move(clock))) {}

ChannelPayloadId ChannelDataIpcQueue::park(InvokeBody payload, ChannelOwner owner) {
    auto table = m_shared->swept();
    ChannelPayloadId id;
    // Drawing again until the id is free means an existing entry is never replaced.
    do {
        id = random_payload_id();
    } while (table->contains(id));
    table->emplace(id, Parked{std::move(payload), std::move(owner), m_shared->clock()});
    return id;
}

std::optional<InvokeBody> ChannelDataIpcQueue::take(std::string_view id,
                                                    const ChannelOwner& caller) {
    auto table = m_shared->swept();
    auto it = table->find(std::string(id));
    if (it == table->end() || !(it->second.owner == caller)) return std::nullopt;
    InvokeBody body = std::move(it->second.payload);
    table->erase(it);
    return body;
}

void ChannelDataIpcQueue::forget_other_documents(const std::string& webview_label,
                                                 std::uint64_t document) {
    auto table = m_shared->swept();
    std::erase_if(*table, [&](const auto& entry) {
        const ChannelOwner& owner = entry.second.owner;
        return owner.webview_label == webview_label && owner.document != document;
    });
}

std::size_t ChannelDataIpcQueue::size() const { return m_shared->swept()->size(); }

}  // namespace tc
